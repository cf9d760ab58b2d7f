/*
 * Answers questions about folders and files through POSIX calls and takes path strings apart or
 * puts them together. NativePath and JoinPath produce the '/' form that the lookups work on.
 * FindNoCase matches one name in one folder using ListFolder; ResolvePath walks a path with it
 * part by part, and SearchFolder walks a tree with it. Failures come back as false, an empty list,
 * no value or a fallback folder, not as exceptions of their own.
 */
#include "platform/paths.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Only A to Z are folded, whatever the locale; other bytes, such as those of accented letters in
// UTF-8, must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

std::string ProgramFolder()
{
    char buf[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return CurrentFolder();
    // readlink writes no terminating zero, so the length has to come from its result.
    std::string exe(buf, static_cast<size_t>(n));
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos) return CurrentFolder();
    // A program directly in the root would otherwise give an empty folder.
    if (slash == 0) return "/";
    return exe.substr(0, slash);
}

std::string CurrentFolder()
{
    std::string buf(PATH_MAX, '\0');
    if (getcwd(buf.data(), buf.size()) == nullptr) return ".";
    // Cuts the buffer at the zero getcwd wrote; without this the string would keep its full
    // PATH_MAX length.
    buf.resize(buf.find('\0'));
    return buf;
}

// The working folder belongs to the whole process, so relative paths mean something else for every
// thread afterwards.
bool ChangeFolder(const std::string& path) { return !path.empty() && chdir(path.c_str()) == 0; }

bool PathExists(const std::string& path)
{
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as not existing.
    return stat(path.c_str(), &st) == 0;
}

bool FolderExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

SplitPathParts SplitPath(std::string_view path)
{
    SplitPathParts parts;
    size_t nameStart = 0;
    for (size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1])) {
            nameStart = i;
            break;
        }
    }
    // The folder keeps its last separator, so the three parts joined give the path again:
    // "a\b.tar.gz" splits into "a\", "b.tar" and ".gz".
    parts.folder = std::string(path.substr(0, nameStart));
    const std::string_view file = path.substr(nameStart);
    const auto dot = file.rfind('.');
    // A leading dot belongs to the name: ".profile" has no extension.
    if (dot == std::string_view::npos || dot == 0) {
        parts.name = std::string(file);
    } else {
        parts.name = std::string(file.substr(0, dot));
        parts.extension = std::string(file.substr(dot));
    }
    return parts;
}

std::string NativePath(std::string_view path)
{
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string out = NativePath(folder);
    const std::string tail = NativePath(name);
    // With no folder the name is returned as it is, leading '/' included, so an absolute path
    // stays absolute.
    if (out.empty()) return tail;
    if (out.back() != '/') out += '/';
    size_t skip = 0;
    while (skip < tail.size() && tail[skip] == '/') ++skip;
    // Leading separators are dropped, so "a" and "/b" join to "a/b" and not to "a//b".
    out += tail.substr(skip);
    return out;
}

std::string XdgFolder(const char* variable, std::string_view fallback)
{
    // A relative value is ignored, as the XDG rules ask. A value that is used comes back alone;
    // fallback is only added to the home folder.
    if (const char* xdg = std::getenv(variable); xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        const passwd* pw = getpwuid(getuid());
        home = pw != nullptr ? pw->pw_dir : "/tmp";
    }
    return JoinPath(home, fallback);
}

std::vector<FolderEntry> ListFolder(const std::string& folder)
{
    std::vector<FolderEntry> entries;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return entries;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // FolderExists follows links, so a link to a folder is marked as a folder too;
        // SearchFolder relies on IsLink to tell them apart.
        entries.push_back({name, FolderExists(JoinPath(folder, name))});
    }
    closedir(dir);
    // readdir gives no fixed order; sorting makes FindNoCase and SearchFolder choose the same
    // entry each time.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::optional<std::string> FindNoCase(const std::string& folder, std::string_view name)
{
    if (name.empty()) return std::nullopt;
    const std::string exact = JoinPath(folder, name);
    if (PathExists(exact)) return exact;
    // The list is sorted by bytes, so among several matches the first in that order wins, "MAP"
    // before "map".
    for (const FolderEntry& e : ListFolder(folder))
        if (EqualsNoCase(e.name, name)) return JoinPath(folder, e.name);
    return std::nullopt;
}

std::optional<std::string> ResolvePath(const std::string& path)
{
    const std::string p = NativePath(path);
    if (p.empty()) return std::nullopt;
    if (PathExists(p)) return p;
    std::string built = p[0] == '/' ? "/" : "";
    size_t start = p[0] == '/' ? 1 : 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        const std::string part = p.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            built = JoinPath(built, part);
            continue;
        }
        const std::optional<std::string> hit = FindNoCase(built.empty() ? "." : built, part);
        if (!hit) return std::nullopt;
        // The name as it is on disk: a case-insensitive match has the same length.
        built = JoinPath(built, hit->substr(hit->size() - part.size()));
    }
    return built;
}

namespace {

// The starting folder is depth 0, so folders up to 32 levels below it are still looked into.
constexpr int kMaxSearchDepth = 32;

bool IsLink(const std::string& path)
{
    struct stat st {};
    // lstat looks at the link itself, where stat would report on its target.
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool SearchFolder(const std::string& folder, const std::string& name, int depth, std::string* out)
{
    const std::optional<std::string> hit = FindNoCase(folder, name);
    // A folder of the wanted name does not end the search; its contents are searched like those of
    // the others.
    if (hit && !FolderExists(*hit)) {
        *out = *hit;
        return true;
    }
    if (depth >= kMaxSearchDepth) return false;
    for (const FolderEntry& e : ListFolder(folder)) {
        if (!e.isFolder) continue;
        const std::string sub = JoinPath(folder, e.name);
        // Each subfolder is searched to the bottom before its next sibling, and the first hit
        // stops all levels.
        if (!IsLink(sub) && SearchFolder(sub, name, depth + 1, out)) return true;
    }
    return false;
}

} // namespace

bool FindFileRecursive(const std::string& folder, const std::string& name, std::string* out)
{
    out->clear();
    const std::optional<std::string> dir = ResolvePath(folder.empty() ? "." : folder);
    // ResolvePath also accepts a plain file, so the start must be checked to be a folder.
    if (!dir || !FolderExists(*dir)) return false;
    return SearchFolder(*dir, NativePath(name), 0, out);
}

} // namespace platform
