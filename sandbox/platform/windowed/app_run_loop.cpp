// The application framework's run loop: events first, then a frame whenever the frame limiter
// says one is due (the interface alone while paused), then the commands and dialog commands
// that came meanwhile; an exception that escapes a hook is shown and closes the application.
#include "platform/windowed/app_framework.h"

#include "platform/clock.h"

#include <algorithm>
#include <exception>

namespace platform {

namespace {

// The time of the last frame, shared by every loop of the process.
uint32_t g_lastFrameTime = 0;

} // namespace

int AppFramework::Run()
{
    while (!closed_) {
        try {
            if (!RunOnce()) break;
        } catch (const std::exception& e) {
            ReportFailure(e.what());
        } catch (...) {
            ReportFailure("unknown error");
        }
    }
    return 0;
}

// One pass of the run loop; false when the loop ends.
bool AppFramework::RunOnce()
{
    {
        if (closeRequested_) {
            DoClose();
            return false;
        }
        if (resizePending_) {
            resizePending_ = false;
            HandleWindowResized();
            return true;
        }
        OnIdle();
        SDL_Event event;
        const bool got = minimized_ ? SDL_WaitEventTimeout(&event, 100) != 0 : SDL_PollEvent(&event) != 0;
        if (got) {
            HandleEvent(event);
            DispatchPending();
            return true;
        }
        const uint32_t now = TimeMs();
        const FrameTiming timing = LimitFrame(now, g_lastFrameTime, LimidFPS);
        if (!timing.due) {
            SleepMs(timing.sleepMs);
            return true;
        }
        g_lastFrameTime = now;
        if (minimized_ || !ready_) return true;
        if (pauseCount_ == 0) {
            if (Render3DEnvironment() < 0) PostClose();
        } else {
            UiFrame(nullptr);
            FinishFrame();
        }
        DispatchPending();
    }
    return true;
}

void AppFramework::DispatchPending()
{
    DeliverDrops();
    for (size_t i = 0; i < dialogs_.size(); ++i) {
        const std::shared_ptr<ModelessDialog> d = dialogs_[i];
        for (int id : d->TakePosted()) d->OnCommand(id);
    }
    dialogs_.erase(std::remove_if(dialogs_.begin(), dialogs_.end(),
                                  [](const std::shared_ptr<ModelessDialog>& d) { return !d->IsOpen(); }),
                   dialogs_.end());
    while (!pendingCommands_.empty() && !closed_) {
        const int id = pendingCommands_.front();
        pendingCommands_.erase(pendingCommands_.begin());
        OnCommand(id);
    }
}

int AppFramework::Render3DEnvironment()
{
    if (!ready_) return 0;
    if (FrameMove() < 0) return kHookFailed;
    if (closeRequested_ || !ready_) return 0;
    if (Render() < 0) return kHookFailed;
    CaptureLastFrame();
    UiFrame(nullptr);
    FinishFrame();

    const uint32_t now = TimeMs();
    if (fpsStart_ == 0) { // the frames shown after this one are counted
        fpsStart_ = now;
        return 0;
    }
    ++fpsFrames_;
    if (now - fpsStart_ >= 1000) {
        fps_ = static_cast<float>(fpsFrames_) * 1000.0f / static_cast<float>(now - fpsStart_);
        fpsStart_ = now;
        fpsFrames_ = 0;
    }
    return 0;
}

} // namespace platform
