#pragma once
// The model text writer: the current model (variables, key bindings, the chip trees of the
// cores) as model text the reader reads back. No script block is written.

#include <ctime>
#include <string>

namespace model {

// The model text, dated when.
std::string ModelText(const std::tm& when);
// Writes the model text dated now; always 0 (nothing is written when the file cannot be made).
int SaveModelFile(const std::string& path);

// "%g" of v with a decimal point whatever the locale, in fixed notation where "%g" would use
// an exponent (the reader reads no exponents).
std::string FormatModelNumber(float v);

} // namespace model
