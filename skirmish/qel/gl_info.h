#pragma once
// The report of the OpenGL implementation the game writes once its window exists: version,
// renderer, vendor, one extension a line, then seventeen limits. Needs a current context.

#include <ostream>
#include <string>

namespace qel {

void print_gl_info(std::ostream& out);
// The extension string as the report writes it: every space a line break, then one more.
std::string extension_lines(const char* extensions);

} // namespace qel
