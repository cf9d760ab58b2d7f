/*
 * Keeps a settings file in memory as a list of lines in file order, with an index from lower-case
 * name to position in that list. Open fills both from the file, lookups and writes then touch
 * memory alone, and Save turns the list back into text for ReplaceFile. Lines are not removed or
 * moved while the store is open, which keeps the positions in the index valid. Close saves only
 * when a write has come since the last successful save.
 */
#include "platform/settings_store.h"

#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/replace_file.h"
#include "platform/text_cut.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view Trim(std::string_view s)
{
    s = TrimLeft(s);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Line ends and backslashes inside a value are escaped so that every value is one line, and a
// leading blank so that the blanks after '=' can be skipped when reading.
std::string Escape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    // The backslash shields the first blank from the TrimLeft that Open applies after '='.
    if (!s.empty() && IsBlank(s.front())) out += '\\';
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Undoes Escape: after a backslash, n and r give line ends and any other character stands for
// itself, a blank included. A lone backslash at the very end is kept. A line typed by hand as
// C:\new therefore reads as "C:", a line end and "ew"; Save writes that path as C:\\new.
std::string Unescape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Names compare without regard to ASCII case.
std::string NameKey(std::string_view name)
{
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// Calls itself on the parent first, so for /a/b/c the outermost missing folder is made first. It
// stops at a folder that exists, at an empty name or just below the root.
bool MakeFolders(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || FolderExists(folder)) return true;
    const auto slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
    // The result is not looked at: the check that follows decides, so a folder that another
    // process made in the meantime counts as success.
    mkdir(folder.c_str(), 0700);
    return FolderExists(folder);
}

} // namespace

std::string SettingsStore::DefaultPath(std::string_view vendor, std::string_view name)
{
    const std::string base = XdgFolder("XDG_CONFIG_HOME", ".config");
    return JoinPath(JoinPath(base, vendor), std::string(name) + ".ini");
}

void SettingsStore::Clear(const std::string& path)
{
    open_ = false;
    dirty_ = false;
    lines_.clear();
    index_.clear();
    path_ = path;
    notice_.clear();
}

WriteResult SettingsStore::Create(const std::string& path)
{
    Clear(path);
    const std::string folder = SplitPath(path).folder;
    if (!MakeFolders(folder)) return {WriteError::Unwritable, "cannot make the folder " + folder + " of " + path};
    // dirty_ stays false here, so a Close without any write in between creates no file.
    open_ = true;
    return {};
}

ReadResult SettingsStore::Open(const std::string& path)
{
    if (const WriteResult made = Create(path); !made) return {ReadError::Unreadable, made.message};
    // Create left the store open. It counts as closed until the lines are in, so a failed read
    // returns with a closed store.
    open_ = false;
    std::string text;
    // One byte more than the limit is asked for: 65537 bytes show that the file is too long, while
    // a file of exactly 65536 is taken whole.
    if (PathExists(path))
        if (const ReadResult read = ReadRegularFile(path, text, kMaxFileBytes + 1); !read) return read;
    if (text.size() > kMaxFileBytes) {
        // The search begins at the last byte within the limit, so a line that the limit cuts is
        // dropped whole and not read with a shortened value. Without a line end nothing is kept.
        const size_t lastEnd = text.rfind('\n', kMaxFileBytes - 1);
        text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
        notice_ = path + " is longer than " + std::to_string(kMaxFileBytes / 1024) + " KiB: only its start is read";
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view read = std::string_view(text).substr(pos, end - pos);
        pos = end + 1;
        std::string_view line = TrimLeft(read);
        // Only the view loses the carriage return; the text stored from read still has it, so an
        // untouched line goes back with its own line end.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto eq = line.find('=');
        const std::string_view name =
            line.empty() || line.front() == '#' || line.front() == ';' || eq == std::string_view::npos
                ? std::string_view()
                : Trim(line.substr(0, eq));
        if (name.empty()) {
            lines_.push_back({{}, {}, std::string(read)});
            continue;
        }
        // A name read again: the later value wins, in the place the name first stood.
        const auto [it, added] = index_.try_emplace(NameKey(name), lines_.size());
        // Blanks at the end of the line belong to the value; only those after '=' are skipped.
        std::string value = Unescape(TrimLeft(line.substr(eq + 1)));
        // With a=1 and later A=2 one line remains, named a with value 2. Its raw text is emptied,
        // so Save builds a=2 instead of repeating the old line.
        if (added) lines_.push_back({std::string(name), std::move(value), std::string(read)});
        else lines_[it->second] = {lines_[it->second].name, std::move(value), {}};
    }
    open_ = true;
    return {};
}

const std::string* SettingsStore::Find(std::string_view name) const
{
    const auto it = index_.find(NameKey(name));
    return it == index_.end() ? nullptr : &lines_[it->second].value;
}

void SettingsStore::Set(std::string_view name, std::string value)
{
    // The position is taken before the push, so a new name points at the line added next.
    const auto [it, added] = index_.try_emplace(NameKey(name), lines_.size());
    if (added) lines_.push_back({std::string(name), {}, {}});
    Line& line = lines_[it->second];
    // An unchanged value keeps the line as read, spacing included; a changed one makes Save build
    // the line anew.
    if (line.value != value) line.text.clear();
    line.value = std::move(value);
    // Set even when the value is the same, since Save spares written lines when it shortens the
    // file.
    line.written = true;
}

bool SettingsStore::ReadDword(std::string_view name, uint32_t& value) const
{
    const std::string* text = open_ ? Find(name) : nullptr;
    if (text == nullptr) return false;
    const std::string_view digits = Trim(*text);
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; 4294967296 passes
    // here and fails the range check below.
    if (digits.empty() || digits.size() > 10) return false;
    uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool SettingsStore::ReadString(std::string_view name, std::string& value, size_t maxChars) const
{
    const std::string* text = open_ ? Find(name) : nullptr;
    if (text == nullptr) return false;
    value = CutUtf8(*text, maxChars);
    return true;
}

void SettingsStore::WriteDword(std::string_view name, uint32_t value)
{
    WriteString(name, std::to_string(value));
}

void SettingsStore::WriteString(std::string_view name, std::string_view value)
{
    if (!open_) return;
    Set(Trim(name), std::string(value));
    dirty_ = true;
}

WriteResult SettingsStore::Save()
{
    if (!open_) return {WriteError::Unwritable, "no settings file is open"};
    std::vector<std::string> out;
    out.reserve(lines_.size());
    size_t bytes = 0;
    for (const Line& line : lines_) {
        // An empty text with an empty name is a blank line of the file, written back as such.
        out.push_back((line.text.empty() && !line.name.empty() ? line.name + "=" + Escape(line.value) : line.text) +
                      "\n");
        bytes += out.back().size();
    }
    // Goes from the last line back. At 65600 bytes, dropping an unwritten line of 100 leaves 65500
    // and ends the loop. Strings are emptied, not erased, so out[i] still matches lines_[i], and
    // lines_ itself keeps the dropped line.
    for (size_t i = lines_.size(); i-- > 0 && bytes > kMaxFileBytes;) {
        if (lines_[i].written) continue;
        bytes -= out[i].size();
        out[i].clear();
    }
    std::string text;
    text.reserve(bytes);
    for (const std::string& line : out) text += line;
    WriteResult written = ReplaceFile(path_, text, 0600);
    // After a failure dirty_ stays set, so a later Save or Close tries again.
    if (written) dirty_ = false;
    return written;
}

// The lines go even when Save fails; a caller who wants to retry calls Save before Close.
WriteResult SettingsStore::Close()
{
    WriteResult saved;
    if (open_ && dirty_) saved = Save();
    open_ = false;
    lines_.clear();
    index_.clear();
    return saved;
}

} // namespace platform
