#pragma once
// The text event log: one line per routed event, in a file "<seconds>.evt" named after the
// time the log was started. Names and string values are written with their control bytes
// escaped, so that every line is one event whatever a peer sent.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include <boost/any.hpp>

#include "src/event.h"

// The text with every control byte (below 0x20, and 0x7F) written as \xHH (two lower-case
// hex digits) and every backslash as \\: one line on a terminal or in a file, from which the
// original text can be read back.
std::string escape_control_bytes(const std::string& text);

// "empty", "int 5", "id 5", "float 0.500000000000", "bool true", "string text",
// "vector4 1.000000 2.000000 3.000000", or "unknown" with a warning.
std::string any_to_string(const boost::any& value);

// The log line of an event at a frame, line end included.
std::string event_to_string(const Event& event, std::uint32_t frame);

// Creates a new log file in the folder (the working folder when empty), named "<now>.evt", or "<now>-1.evt", "<now>-2.evt", ...
// when that name is taken: an existing log is never emptied. Null when no file can be created;
// *path receives the name used.
std::FILE* create_event_log(const std::string& folder, std::time_t now, std::string* path = nullptr);
