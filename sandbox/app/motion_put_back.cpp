#include "app/motion_put_back.h"

#include "app/file_commands.h"
#include "app/model_actions.h"
#include "model/model_reader.h"
#include "platform/windowed/dialogs.h"
#include "world/world.h"

namespace app {

namespace {

const char* const kNonFiniteMessage = "The model's motion could not be computed any more: it was put back at the start.";
// Whether the last frame put the model back for that, and which model (by its building read):
// a model that cannot be computed from its start is put back every frame, and the user is told
// once, not in a box every frame.
bool g_bPutBackLastFrame = false;
uint32_t g_nPutBackModel = 0;

} // namespace

bool PutBackWhenNotFinite(FrameHost& host, FileCommand& file, world::CWorld& w)
{
    if (world::AllChipsFinite(w)) {
        g_bPutBackLastFrame = false;
        return true;
    }
    InitModel(w);
    file.ClearInput();
    const bool told = g_bPutBackLastFrame && g_nPutBackModel == model::g_nModelBuilds;
    g_bPutBackLastFrame = true;
    g_nPutBackModel = model::g_nModelBuilds;
    if (told) return true;
    if (!file.Enter()) return false;
    host.FileDialogs().MessageBox("", kNonFiniteMessage, platform::MessageIcon::Warning);
    file.Leave();
    return true;
}

} // namespace app
