#pragma once
// The model text writer: the current model (variables, key bindings, the chip trees of the
// cores and its script block) as model text the reader reads back.

#include <ctime>
#include <string>

#include "model/model_reader.h"

namespace model {

// The model text, dated when.
std::string ModelText(const std::tm& when);
// Writes the model text dated now: kModelOk, or kModelFileNotOpen with the file and the reason
// as its message when it cannot be written; an old file at path is then kept whole.
ModelResult SaveModelFile(const std::string& path);

// v as the shortest digits that read back as the same float, in fixed notation (the reader
// reads no exponents), with a decimal point whatever the locale. Where "%g" keeps all digits
// (six or fewer) the text is the same as "%g" gives.
std::string FormatModelNumber(float v);

} // namespace model
