#pragma once
// Log files (".kxl"): the model's text, then the state the recording started from and the
// keys of every recorded frame, so that a run can be saved and replayed exactly elsewhere.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_result.h"
#include "world/world.h"

namespace model {

// Codes of a save or load.
enum LogError : int32_t {
    kLogDone = 0,
    kLogFailed = static_cast<int32_t>(0x80004005u),
};
// A save's or load's answer; a failure's message is the one the user is shown ("Error  ").
using LogResult = platform::FileResult<LogError>;

// Writes the log: the model file's text, the regulation copies, the names, every chip's
// snapshot (its live state when it has none), the saved ticks, variables and course values,
// then the recorded keys. kLogFailed, with the file and the reason as its message, when the model
// file cannot be read or the log cannot be written; an old log at path is then kept whole.
LogResult SaveLogFile(world::CWorld& world, const std::string& path, const std::string& modelPath,
                      const std::string& modelName, const std::string& landName);

// What a loaded log names: its model's and land's file names.
struct LoadedLog {
    std::string modelName;
    std::string landName;
};

// The longest log read: far more than a model of the most chips recorded to the last frame takes.
constexpr size_t kMaxLogBytes = 32u << 20;

// Reads a log in full and checks it first: a file that is not a regular file (a pipe or a
// device is never waited on or read), does not open or is longer than kMaxLogBytes, a model
// text with an error, a wrong header or version, numbers missing or garbled, or a land that
// landUsable refuses, all give kLogFailed with nothing changed. Then the model is built from the log's
// text (kept as workFolder/temp.txt, the model file from then on), the recording's start
// state and keys are taken, and the world is put there, ready to play.
LogResult LoadLogFile(world::CWorld& world, const std::string& path, const std::string& workFolder,
                      const std::function<bool(const std::string& land)>& landUsable, LoadedLog* out);

// Puts the chip values that a log file does not hold and that no one sees (previous positions
// and spins, contacts, push-outs, fluid forces, joint stresses and gaps, tree centres) into the
// state a model built from its text has, so that a recording replays the same from its file as
// in the session. What a user sees or the run depends on (energies, durabilities, hit counters,
// whether a cut-off part still runs down its power, the pools) is left as it is.
void ClearUnloggedChipState(world::CWorld& world);

// A number as the log writes it: "%50.30lf" when that reads back to the same float, else
// "%50.9e".
std::string LogNumber(float v);

} // namespace model
