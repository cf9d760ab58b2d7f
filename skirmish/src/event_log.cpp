/*
 * Turns events into single lines of text and creates the file that receives them. event_to_string
 * writes the frame, a word for the kind and that kind's fields, passing call values through
 * any_to_string and free text through escape_control_bytes. The file is only opened here; writing,
 * flushing and closing it fall to the caller.
 */
#include "src/event_log.h"

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <unistd.h>

namespace {
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // A va_list cannot be walked twice, so the measuring pass uses args and the writing pass uses
    // this copy.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    // The extra byte lets vsnprintf put its terminator where the string already keeps its own
    // null.
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

std::string call_text(const char* word, const Event& e)
{
    // Without a payload the line ends after the receiver and this space.
    std::string line = format("%s %u %u ", word, e.sender, e.receiver);
    if (const CallEventData* call = payload_as<CallEventData>(e)) {
        line += escape_control_bytes(call->name);
        line += ' ';
        line += any_to_string(call->value);
    }
    return line;
}

constexpr int max_log_suffix = 1000;
} // namespace

std::string escape_control_bytes(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20;
        // unsigned, they pass through, so UTF-8 text stays readable.
        const unsigned char b = static_cast<unsigned char>(c);
        // Doubling the backslash keeps a typed \x0a distinct from an escaped line feed, which also
        // comes out as \x0a.
        if (b == '\\') {
            out += "\\\\";
        } else if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string any_to_string(const boost::any& value)
{
    if (value.empty()) return "empty";
    if (const int* p = boost::any_cast<int>(&value)) return format("int %d", *p);
    if (const unsigned* p = boost::any_cast<unsigned>(&value)) return format("id %u", *p);
    if (const float* p = boost::any_cast<float>(&value)) return format("float %.12f", static_cast<double>(*p));
    if (const bool* p = boost::any_cast<bool>(&value)) return *p ? "bool true" : "bool false";
    if (const std::string* p = boost::any_cast<std::string>(&value)) return "string " + escape_control_bytes(*p);
    // Only x, y and z are written; the w of the vector does not reach the log.
    if (const qel::vector4* p = boost::any_cast<qel::vector4>(&value))
        return format("vector4 %f %f %f", static_cast<double>(p->x), static_cast<double>(p->y),
                      static_cast<double>(p->z));
    std::printf("any_to_string: unknown type detected.\n");
    return "unknown";
}

std::string event_to_string(const Event& e, std::uint32_t frame)
{
    // The frame is printed signed, so values above 2147483647 show as negative.
    std::string line = format("%d ", static_cast<int>(frame));
    switch (e.type) {
    case EVENT_CREATE:
        if (const CreateEventData* c = payload_as<CreateEventData>(e)) {
            line += format("create %d %u", static_cast<int>(c->kind), c->id);
            // A group lists its members in place of name and owner: group 7 of objects 3 and 4
            // reads "create 4 7 3 4" after the frame.
            if (c->kind != CREATE_GROUP) {
                line += ' ';
                line += escape_control_bytes(c->name);
                line += format(" %u", c->owner);
            } else {
                for (std::uint32_t id : c->ids) line += format(" %u", id);
            }
        } else {
            line += "create";
        }
        break;
    case EVENT_DESTROY:
        line += format("destroy %u %u ", e.sender, e.receiver);
        break;
    case EVENT_ACTION:
        line += format("action %u %u ", e.sender, e.receiver);
        if (const ActionEventData* a = payload_as<ActionEventData>(e))
            line += format("%f %f %f %u %d", static_cast<double>(a->position.x), static_cast<double>(a->position.y),
                           static_cast<double>(a->position.z), a->effectiveTargetId(), a->flags);
        break;
    case EVENT_COMMAND: line += call_text("command", e); break;
    case EVENT_CALL: line += call_text("call", e); break;
    case EVENT_SYSTEM: line += call_text("system", e); break;
    default:
        line += format("unknown %d %d", static_cast<int>(e.sender), static_cast<int>(e.receiver));
        std::printf("event_to_string: unknown event detected\n");
        break;
    }
    line += '\n';
    return line;
}

std::FILE* create_event_log(const std::string& folder, std::time_t now, std::string* path)
{
    const std::string stem = (folder.empty() ? std::string() : folder + "/") + format("%d", static_cast<int>(now));
    // Suffix 0 stands for the plain name, so up to 1001 names are tried before giving up.
    for (int suffix = 0; suffix <= max_log_suffix; ++suffix) {
        const std::string name = suffix == 0 ? stem + ".evt" : stem + format("-%d.evt", suffix);
        // O_EXCL makes the check and the creation one step, so two logs started in the same second
        // cannot open the same file.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Only a taken name is worth another try; other errors, such as a missing folder, end
            // the search with errno set for the caller.
            if (errno == EEXIST) continue;
            return nullptr;
        }
        // On success the stream owns the descriptor and fclose releases both; on failure the
        // descriptor must be closed separately.
        std::FILE* file = ::fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            return nullptr;
        }
        if (path) *path = name;
        return file;
    }
    return nullptr;
}
