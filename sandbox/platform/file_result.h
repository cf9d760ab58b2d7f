#pragma once
// What every reader and writer of the program's files answers: a code of the reader's own kind,
// zero when the file was read or written and otherwise the number that reader gives for the
// failure, and with a failure the reason in words as the user is told it. A reader that also
// hands back what it read (a name, say) carries it as the value.

#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// The code of the platform's readers, which tell why only in words.
enum class ReadError {
    None = 0,
    Unreadable = 1, // not a regular file, does not open, or a read failed
    Malformed = 2,  // read, but not what the reader takes
};

struct NoValue {
    bool operator==(const NoValue&) const = default;
};

template <typename Code, typename Value = NoValue>
struct FileResult {
    static_assert(std::is_enum_v<Code>, "the code is an enumeration whose zero means it worked");
    using Number = std::underlying_type_t<Code>;

    Code code{};
    std::string message; // empty when it worked
    Value value{};       // what was read; as made by default after a failure

    FileResult() = default;
    FileResult(Code c, std::string why = {}) : code(c), message(std::move(why)) {}
    static FileResult Read(Value v)
    {
        FileResult r;
        r.value = std::move(v);
        return r;
    }

    bool ok() const { return code == Code{}; }
    explicit operator bool() const { return ok(); }
    // The number the code stands for (scripts and callers of old see it).
    Number number() const { return static_cast<Number>(code); }

    friend bool operator==(const FileResult& r, Code c) { return r.code == c; }
    friend bool operator==(const FileResult& r, Number n) { return r.number() == n; }
    friend std::ostream& operator<<(std::ostream& os, const FileResult& r)
    {
        os << static_cast<long long>(r.number());
        if (!r.message.empty()) os << " (" << r.message << ")";
        return os;
    }
};

// The answer of the platform's readers.
using ReadResult = FileResult<ReadError>;

// The code of the platform's writers, which tell why only in words.
enum class WriteError {
    None = 0,
    Unwritable = 1, // refused, or a write, the flush or the rename failed: the old file stays
};
using WriteResult = FileResult<WriteError>;

} // namespace platform
