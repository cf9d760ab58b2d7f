// The application framework's modal loop: a nested loop that keeps the window alive (events,
// the last frame, the menu bar and dialogs drawn disabled) while a modal dialog runs, with the
// application paused; closing the window ends it.
#include "platform/windowed/app_framework.h"

#include "platform/clock.h"

namespace platform {

namespace {

constexpr uint32_t kModalFrameMs = 16;

} // namespace

bool AppFramework::RunModal(const std::function<bool()>& frame)
{
    if (inUiFrame_ || window_ == nullptr || closed_) return false;
    ++modalDepth_;
    Pause(true);
    bool finished = true;
    for (bool keep = true; keep;) {
        OnIdle();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                closeRequested_ = true;
            } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                resizePending_ = true;
            }
            if (event.type == SDL_WINDOWEVENT) {
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) sdlFocus_ = true;
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) sdlFocus_ = false;
            }
            if (event.type == SDL_DROPBEGIN || event.type == SDL_DROPFILE || event.type == SDL_DROPCOMPLETE)
                TakeDrop(event); // handled once the dialog has closed
            UiEvent(event);
        }
        if (closeRequested_) {
            finished = false;
            break;
        }
        keep = UiFrame(&frame);
        FinishFrame();
        if (keep) SleepMs(kModalFrameMs);
    }
    Pause(false);
    --modalDepth_;
    return finished;
}

} // namespace platform
