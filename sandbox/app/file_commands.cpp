/*
 * Carries out the requests held in the input flags and in the log: opening, reloading and saving
 * files, and starting or stopping the recording and playback of a log. RunFileCommands walks a
 * table of rows; for a set flag, RunFileCommand notes the model's heading and either calls the
 * row's action directly or hands it to FileCommand::Run with the row's dialog texts. The actions
 * work on the world and on the global paths, names, log and course state. LoadLog only leaves a
 * play request in the log, which LogRequest carries out when it next runs.
 */
#include "app/file_commands.h"

#include "app/app_globals.h"
#include "app/camera.h"
#include "app/model_actions.h"
#include "app/script_calls.h"
#include "model/course.h"
#include "model/game_data.h"
#include "model/log.h"
#include "model/log_file.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "platform/paths.h"
#include "platform/windowed/dialogs.h"
#include "world/land.h"
#include "world/land_loader.h"
#include "world/world.h"

namespace app {

using world::CChip;
using world::CVector3;
using world::CWorld;

void FileCommand::ClearInput()
{
    ClearInputState(input_, host_.InputDevices());
    g_bClearInputOnce = true;
}

bool FileCommand::Enter()
{
    host_.PauseFrames(true);
    // Remembered so that Leave goes back to full screen only when this call left it; Enter
    // therefore has to come before Leave.
    wasFullscreen_ = !host_.InWindow();
    if (wasFullscreen_ && !host_.SwitchFullscreen()) {
        host_.ShowSwitchFailure();
        return false;
    }
    return true;
}

void FileCommand::Leave()
{
    if (wasFullscreen_ && !host_.SwitchFullscreen()) host_.ShowSwitchFailure();
    // The display is reset whether or not the switch back worked, and before frames run again.
    host_.ResetDisplay();
    host_.PauseFrames(false);
}

void FileCommand::WorkingFolder()
{
    // When the working folder cannot be entered, for example because it was deleted, the setting
    // falls back to the data folder.
    if (!platform::ChangeFolder(g_Settings.CurrWorkDir)) g_Settings.CurrWorkDir = g_szDataFolder;
}

std::optional<std::string> FileCommand::Choose(bool save, const char* title, const char* filter, const char* pattern,
                                               const char* extension)
{
    platform::FileDialogSpec spec;
    spec.title = title;
    spec.filters = {{filter, pattern}, {"All files(*.*)", "*.*"}};
    spec.defaultExtension = extension;
    spec.startFolder = g_Settings.CurrWorkDir;
    spec.fileMustExist = !save;
    spec.pathMustExist = !save;
    std::optional<std::string> path = save ? host_.FileDialogs().SaveFile(spec) : host_.FileDialogs().OpenFile(spec);
    // Without a chosen path the folder stays, so the next dialog starts in the same place.
    if (path) g_Settings.CurrWorkDir = platform::SplitPath(*path).folder;
    return path;
}

void FileCommand::ShowFailure(const std::string& message)
{
    host_.FileDialogs().MessageBox("", message, platform::MessageIcon::Error);
}

void FileCommand::StopRecording() { model::StopRecording(); }

namespace {

// A land height below this counts as no land at that point.
constexpr float kNoLandBelow = -9000.0f;

void PlaceCoresOnLand(CWorld& w)
{
    for (int i = 0; i < w.m_nChips; ++i) {
        CChip& c = *w.m_apChips[i];
        if (c.m_nType != world::kTypeCore) continue;
        float y = world::LandHeightAt(w.m_pLand, 0.0f, 0.0f);
        if (y < kNoLandBelow) y = 0.0f;
        // The height needs the tree's radius, so it is computed before the move, and once more
        // afterwards for the new position. With a radius of 5 over land at 12, the core goes to y
        // = 2 * 5 + 12 = 22.
        c.ComputeTreeCentre();
        c.m_vPos = CVector3(0.0f, 2.0f * c.m_fTreeRadius + y, 0.0f);
        c.ComputeTreeCentre();
        w.ResetTree(c, c);
    }
}

// Where a log's land is looked for: the resources for the default land, else the data folder.
std::string LogLandPath(const std::string& name)
{
    return platform::JoinPath(name == "Land.x" ? g_szResourceFolder : g_szDataFolder, name);
}

// Loads a log (refused, with a message, when it is bad or its land cannot be found), loads its
// land when it is another one, and asks for playback.
void LoadLog(FrameHost& host, CWorld& w, const std::string& path)
{
    const auto landUsable = [](const std::string& name) {
        // The current land is accepted by name alone, as it is already loaded and will not be
        // loaded again below.
        return name == g_szLandName || platform::FileExists(LogLandPath(name));
    };
    model::LoadedLog loaded;
    if (const model::LogResult read = model::LoadLogFile(w, path, g_Settings.CurrWorkDir, landUsable, &loaded); !read) {
        host.FileDialogs().MessageBox("", read.message, platform::MessageIcon::Error);
        return;
    }
    // ReloadModel reads this path, so after a log has been loaded it reads temp.txt in the working
    // folder.
    g_szModelPath = platform::JoinPath(g_Settings.CurrWorkDir, "temp.txt");
    g_szModelName = "temp.txt";
    if (loaded.landName != g_szLandName && world::LoadLand(w, LogLandPath(loaded.landName))) {
        // Changed only after the land has loaded, so a failed load leaves the old path and name.
        g_szLandPath = LogLandPath(loaded.landName);
        g_szLandName = loaded.landName;
    }
    model::g_Log.m_nRequest = model::kLogRequestPlay;
}

// What a file command works on.
struct CommandFrame {
    FrameHost& host;
    CInputState& input;
    CWorld& w;
    FileCommand& file;
    float heading; // chip 0's heading when the command started
};

void OpenChips(CommandFrame& f, const std::string& path)
{
    const model::ModelResult opened = f.host.OpenModel(path);
    if (!opened) f.file.ShowFailure(opened.message);
}

// The model file read again, the model kept where it stands and as it heads. No dialog.
void ReloadModel(CommandFrame& f, const std::string&)
{
    CWorld& w = f.w;
    f.file.ClearInput();
    model::StopRecording();
    // A command without a dialog clears its own request; left set, it would run again on the next
    // frame.
    f.input.m_bReload = 0;
    f.host.PauseFrames(true);
    // The place is read while the old model is still there; without chips the reload goes to the
    // origin.
    const float x = w.m_nChips > 0 ? w.m_apChips[0]->m_vPos.x : 0.0f;
    const float z = w.m_nChips > 0 ? w.m_apChips[0]->m_vPos.z : 0.0f;
    model::g_nModelLine = 0;
    // The file is read twice. The first reading only checks, so a bad file ends in a message
    // before the real load and the resets. A file that reads well but has no chips is turned into
    // a failure as well.
    model::ModelResult checked = model::LoadModelFile(g_szModelPath, true);
    if (checked && model::g_nModelReadChips == 0) checked = model::ModelFailure(model::kModelNeedCore);
    if (!checked) {
        f.file.ShowFailure(checked.message);
    } else {
        model::LoadModelFile(g_szModelPath, false);
        // The check above keeps a model without chips out, so chip 0 exists here.
        model::ResetModelAt(w, x, z, f.heading);
        model::ResetModelFull(w, f.heading, true);
    }
    f.host.PauseFrames(false);
}

void OpenLand(CommandFrame& f, const std::string& path)
{
    if (const world::LandResult loaded = world::LoadLand(f.w, path); !loaded) {
        f.file.ShowFailure(loaded.message.empty() ? "Error  " : loaded.message);
        return;
    }
    const platform::SplitPathParts parts = platform::SplitPath(path);
    g_szLandPath = path;
    g_szLandName = parts.name + parts.extension;
    // With length 0, a later play request finds nothing to play: a log made on the old land is
    // given up.
    model::g_Log.m_nLength = model::g_Log.m_nFrame = 0;
    PlaceCoresOnLand(f.w);
    model::g_nNoBreakFrames = 90;
    f.w.m_bBreaking = 0;
    // Course 0 means that no course is running.
    model::g_CourseState.m_nCourse = 0;
}

void OpenGame(CommandFrame& f, const std::string& path)
{
    if (const model::GameDataResult game = model::LoadGameData(path)) {
        // The land the game names is looked for in the data folder and loaded.
        const platform::SplitPathParts parts = platform::SplitPath(game.value);
        // The game data's value is the land's file name; the land globals below change only when
        // that land loads.
        const std::string landPath = platform::JoinPath(g_szDataFolder, game.value);
        if (world::LoadLand(f.w, landPath)) {
            g_szLandPath = landPath;
            g_szLandName = parts.name + parts.extension;
        }
    }
    model::ResetModelFull(f.w, 0.0f, false);
    // A new game: its first course, not started.
    model::g_CourseState.m_nCourse = 1;
    model::g_CourseState.m_nNext = 0;
    model::g_CourseState.m_nTimer = -1;
    model::g_CourseState.m_nCountdown = 0;
    model::g_CourseState.m_nResultCode = 0;
}

// The start-up scenario again; recording goes on. No dialog.
void CloseScenario(CommandFrame& f, const std::string&)
{
    f.file.ClearInput();
    f.input.m_bCloseScenario = 0;
    LoadScenario(platform::JoinPath(g_szResourceFolder, "System.kxs"), f.heading, true);
}

void OpenScenario(CommandFrame& f, const std::string& path) { LoadScenario(path, f.heading, false); }

void SaveLog(CommandFrame& f, const std::string& path)
{
    const model::LogResult saved = model::SaveLogFile(f.w, path, g_szModelPath, g_szModelName, g_szLandName);
    if (!saved) f.file.ShowFailure(saved.message);
}

void LoadLogChosen(CommandFrame& f, const std::string& path) { LoadLog(f.host, f.w, path); }

enum class FileDialogKind { None, Open, Save };

// A file command of the menu: its request, its file dialog and what it does with the chosen
// file. A command without a dialog does all of it in its action.
struct FileCommandRow {
    // A pointer to member lets one table and one function serve all these requests: input.*flag is
    // the request itself.
    int32_t CInputState::*flag;
    FileDialogKind dialog;
    const char* title;
    const char* filter;
    const char* pattern;
    const char* extension;
    void (*action)(CommandFrame& f, const std::string& path);
};

// The file commands in the order a frame carries them out.
const FileCommandRow kFileCommands[] = {
    {&CInputState::m_bOpenChips, FileDialogKind::Open, "Open Chips-Data", "Text(*.txt or *.kxd)", "*.txt;*.kxd",
     "txt;KXD", OpenChips},
    {&CInputState::m_bReload, FileDialogKind::None, nullptr, nullptr, nullptr, nullptr, ReloadModel},
    {&CInputState::m_bOpenLand, FileDialogKind::Open, "Open Land-Data", "Data(*.x)", "*.x", "x", OpenLand},
    {&CInputState::m_bOpenGame, FileDialogKind::Open, "Open Game-Data", "Game-Data(*.kxg)", "*.kxg", "kxg",
     OpenGame},
    {&CInputState::m_bCloseScenario, FileDialogKind::None, nullptr, nullptr, nullptr, nullptr, CloseScenario},
    {&CInputState::m_bOpenScenario, FileDialogKind::Open, "Open Scenario-Data", "Scenario-Data(*.kxs)", "*.kxs",
     "kxs", OpenScenario},
    {&CInputState::m_bSaveLog, FileDialogKind::Save, "Save Log", "Logdata(*.kxl)", "*.kxl", "kxl", SaveLog},
};
// Load Log comes after the log request of the frame and ends the frame.
const FileCommandRow kLoadLogCommand = {&CInputState::m_bLoadLog, FileDialogKind::Open, "Open Log-Data",
                                        "Logdata(*.kxl)", "*.kxl", "kxl", LoadLogChosen};

// Carries out the row's command when it was asked for. False when leaving full screen for its
// dialog failed.
bool RunFileCommand(CommandFrame& f, const FileCommandRow& row)
{
    int32_t& request = f.input.*row.flag;
    if (request == 0) return true;
    // Taken right before the action, since a command earlier in the same frame may have turned or
    // replaced the model.
    f.heading = ModelHeading(f.w);
    if (row.dialog == FileDialogKind::None) {
        row.action(f, std::string());
        return true;
    }
    return f.file.Run(request, row.dialog == FileDialogKind::Save, row.title, row.filter, row.pattern,
                      row.extension, [&](const std::string& path) { row.action(f, path); });
}

} // namespace

void LogRequest(FrameHost& host, CWorld& w)
{
    model::CLogState& log = model::g_Log;
    switch (log.m_nRequest) {
    case model::kLogRequestRecord:
        model::StartRecording(w, g_nTargetChip);
        // Recording and playback both restart the model's Lua right after they start, so that the
        // script begins from the same point in each.
        RestartModelLuaForReplay();
        break;
    case model::kLogRequestStop:
        log.m_nRequest = model::kLogRequestNone;
        model::StopRecording();
        log.m_nFrame = 0;
        log.m_nMode = model::kLogIdle;
        break;
    case model::kLogRequestPlay:
        // A recording still going on is ended before the log's length is looked at.
        model::StopRecording();
        if (log.m_nLength <= 0) {
            log.m_nMode = model::kLogIdle;
            // An empty log is reported only when it was dropped; the request is cleared with it,
            // so the message comes once.
            if (log.m_bDropped) {
                log.m_nRequest = model::kLogRequestNone;
                host.FileDialogs().MessageBox("", kLogDropped, platform::MessageIcon::Error);
            }
            break;
        }
        // Cleared before the fit test, so a log that does not fit is reported once and not on each
        // frame.
        log.m_nRequest = model::kLogRequestNone;
        if (!model::LogFitsWorld(w)) {
            log.m_nMode = model::kLogIdle;
            log.m_nFrame = 0;
            host.FileDialogs().MessageBox("", kLogMisfit, platform::MessageIcon::Error);
            break;
        }
        // Playback takes over the target from the log's start state, the one handed to
        // StartRecording, in place of the present target.
        g_nTargetChip = model::g_Log.m_Start.m_nTarget;
        model::StartPlayback(w);
        RestartModelLuaForReplay();
        if (w.m_nChips > 0) g_vPrevCorePos = w.m_apChips[0]->m_vPos;
        log.m_nMode = model::kLogPlaying;
        break;
    default: break;
    }
}

bool RunFileCommands(FrameHost& host, CInputState& input, CWorld& w, FileCommand& file)
{
    // The heading 0 is only a start value; RunFileCommand fills it in for each command it runs.
    CommandFrame f{host, input, w, file, 0.0f};
    // The first failure ends the walk, so the requests of later rows are not handled in this call.
    for (const FileCommandRow& row : kFileCommands)
        if (!RunFileCommand(f, row)) return false;
    return true;
}

bool RunLoadLogCommand(FrameHost& host, CInputState& input, CWorld& w, FileCommand& file)
{
    CommandFrame f{host, input, w, file, 0.0f};
    return RunFileCommand(f, kLoadLogCommand);
}

} // namespace app
