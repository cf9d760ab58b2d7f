#pragma once
// The last failure the player should know of: its line goes to standard output when it
// happens and stays on the title screen until the next key. Any thread may report one.

#include <string>

// Writes the line and a line end to standard output, and keeps it as the last failure.
void report_failure(const std::string& line);
// The last failure kept; empty when there is none.
std::string failure_line();
// Forgets it (the next key on the title, or a test's fixture).
void clear_failure_line();
