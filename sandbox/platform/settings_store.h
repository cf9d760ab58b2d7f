#pragma once
// The program's settings: named 32-bit numbers and strings kept in a text file of "Name=value"
// lines. Reading a value that is missing or does not parse keeps the caller's default. Writes
// stay in memory until Save, which replaces the file atomically (temporary file, then rename,
// through a link to the file it names). Lines the program does not write (comments, other names,
// lines without a value) are written back as they were read, in their places.

#include "platform/file_result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class SettingsStore {
public:
    // $XDG_CONFIG_HOME/<vendor>/<name>.ini, $XDG_CONFIG_HOME defaulting to ~/.config.
    static std::string DefaultPath(std::string_view vendor, std::string_view name);

    // The most of a file that is read: a longer one is read up to its last line end before it.
    static constexpr size_t kMaxFileBytes = 64 * 1024;

    // Makes the file's folder when it is missing and reads the file when it exists. Unreadable,
    // with the file and the reason, when the folder cannot be made or an existing file cannot be
    // read; the store is then closed. A file longer than kMaxFileBytes opens with its start read,
    // and Notice says so.
    ReadResult Open(const std::string& path);
    // Opens the store of a file that is written anew: the folder is made, nothing is read.
    WriteResult Create(const std::string& path);
    // What the last Open left unread, in words; empty when it read the whole file.
    const std::string& Notice() const { return notice_; }
    bool IsOpen() const { return open_; }
    const std::string& Path() const { return path_; }

    // A decimal number 0..4294967295 (surrounding blanks allowed): true and value set; anything
    // else leaves value as it is and gives false.
    bool ReadDword(std::string_view name, uint32_t& value) const;
    // The stored text cut to at most maxChars bytes (never inside a UTF-8 character); a missing
    // value leaves value as it is and gives false.
    bool ReadString(std::string_view name, std::string& value, size_t maxChars) const;

    void WriteDword(std::string_view name, uint32_t value);
    void WriteString(std::string_view name, std::string_view value);

    // Writes every line to the file atomically; Unwritable (the old file kept, the file and the
    // reason said) on failure or when the store is not open. A value written since Open stands
    // where its name first stood (a new name at the end); the other lines are as read. When that
    // is longer than kMaxFileBytes, lines not written are left out from the end until it fits,
    // so that the next Open reads every written value.
    WriteResult Save();
    // Saves when something was written, then closes. Returns Save's result (success when
    // nothing was to be saved).
    WriteResult Close();

private:
    void Clear(const std::string& path);
    const std::string* Find(std::string_view name) const;
    void Set(std::string_view name, std::string value);

    // A line of the file, or a value written since that the file did not name.
    struct Line {
        std::string name;     // empty: a line without a value, kept as read
        std::string value;    // unescaped
        std::string text;     // as read; empty when name and value are to be written instead
        bool written = false; // by a write since Open
    };

    bool open_ = false;
    bool dirty_ = false;
    std::string path_;
    std::string notice_;
    std::vector<Line> lines_; // in file order
    // Position in lines_ by the name in lower case: opening a file of many lines stays linear.
    std::unordered_map<std::string, size_t> index_;
};

} // namespace platform
