#pragma once
// The model text writer: the current model (variables, key bindings, the chip trees of the
// cores) as model text the reader reads back. No script block is written.

#include <ctime>
#include <string>

namespace model {

// The model text, dated when.
std::string ModelText(const std::tm& when);
// Writes the model text dated now; always 0. When the file cannot be written, an old file at
// path is kept whole and *why names the file and the reason.
int SaveModelFile(const std::string& path, std::string* why = nullptr);

// v as the shortest digits that read back as the same float, in fixed notation (the reader
// reads no exponents), with a decimal point whatever the locale. Where "%g" keeps all digits
// (six or fewer) the text is the same as "%g" gives.
std::string FormatModelNumber(float v);

} // namespace model
