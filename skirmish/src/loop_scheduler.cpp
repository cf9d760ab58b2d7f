/*
 * Decides for each pass of the main loop whether to update and whether to draw. In frameskip mode
 * drawn must follow each draw, or frames_drawn_ stays behind and every pass that may draw does so
 * again.
 */
#include "src/loop_scheduler.h"

LoopPlan LoopScheduler::plan(std::uint32_t now, bool nowait, bool frameskip)
{
    LoopPlan p;
    frameskip_pass_ = false;
    if (nowait) {
        p.update = true;
        if (now - last_draw_ >= STEP_MS) {
            p.draw = true;
            last_draw_ = now;
        }
    } else if (frameskip) {
        frameskip_pass_ = true;
        const std::uint32_t due = (now - start_) / STEP_MS;
        bool behind = false;
        // At 48 ms due is 3. With one step done, this pass makes the second and is still behind;
        // the next makes the third and may draw.
        if (steps_done_ < due) {
            p.update = true;
            ++steps_done_;
            if (steps_done_ < due) {
                ++skipped_;
                behind = true;
            }
        }
        if (frames_drawn_ < due && (!behind || skipped_ > MAX_SKIPPED_DRAWS)) {
            p.draw = true;
            skipped_ = 0;
        }
    } else if (now - last_step_ >= STEP_MS) {
        last_step_ = now;
        p.update = p.draw = true;
    }
    return p;
}

void LoopScheduler::drawn(std::uint32_t now)
{
    if (frameskip_pass_) frames_drawn_ = (now - start_) / STEP_MS;
}
