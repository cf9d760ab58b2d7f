#pragma once
// Log files (".kxl"): the model's text, then the state the recording started from and the
// keys of every recorded frame, so that a run can be saved and replayed exactly elsewhere.

#include <cstdint>
#include <functional>
#include <string>

#include "world/world.h"

namespace model {

// The result of a failed save or load.
constexpr int32_t kLogFailed = static_cast<int32_t>(0x80004005u);

// Writes the log: the model file's text, the regulation copies, the names, every chip's
// snapshot (its live state when it has none), the saved ticks, variables and course values,
// then the recorded keys. 0, or kLogFailed (with the file and the reason in *why) when the model
// file cannot be read or the log cannot be written; an old log at path is then kept whole.
int SaveLogFile(world::CWorld& world, const std::string& path, const std::string& modelPath,
                const std::string& modelName, const std::string& landName, std::string* why = nullptr);

// What a loaded log names: its model's and land's file names.
struct LoadedLog {
    std::string modelName;
    std::string landName;
};

// Reads a log in full and checks it first: a file that does not open, a model text with an
// error, a wrong header or version, numbers missing or garbled, or a land that landUsable
// refuses, all give kLogFailed with nothing changed. Then the model is built from the log's
// text (kept as workFolder/temp.txt, the model file from then on), the recording's start
// state and keys are taken, and the world is put there, ready to play.
int LoadLogFile(world::CWorld& world, const std::string& path, const std::string& workFolder,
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
