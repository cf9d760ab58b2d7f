#pragma once
// The main loop's timing in 16 ms steps: which passes update the game and which draw it.
// Times are milliseconds of an unsigned tick counter; differences wrap as the counter does.
//   default   - at most one update and draw per 16 ms;
//   nowait    - an update on every pass, a draw when 16 ms have passed since the last one;
//   frameskip - updates catch up with the clock one per pass; draws wait while behind, but
//               at most 30 in a row are skipped.

#include <cstdint>

struct LoopPlan {
    bool update = false;
    bool draw = false;
};

class LoopScheduler {
public:
    static constexpr std::uint32_t STEP_MS = 16;
    static constexpr std::uint32_t MAX_SKIPPED_DRAWS = 30;

    // The loop's start time.
    void start(std::uint32_t t0) { start_ = t0; }
    // One pass starting at now; nowait wins over frameskip.
    LoopPlan plan(std::uint32_t now, bool nowait, bool frameskip);
    // After a draw that the plan asked for, with the time after it.
    void drawn(std::uint32_t now);

private:
    std::uint32_t start_ = 0;
    std::uint32_t last_step_ = 0;
    std::uint32_t last_draw_ = 0;
    std::uint32_t steps_done_ = 0;
    std::uint32_t frames_drawn_ = 0;
    std::uint32_t skipped_ = 0;
    bool frameskip_pass_ = false;
};
