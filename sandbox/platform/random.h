#pragma once
// The sandbox's one random generator. Every random draw of the physics, frame move, scripts
// and effect drawing goes through it, in a fixed order, so that a replay repeats the run.
// Linear congruential: state = state * 214013 + 2531011, result = (state >> 16) & 0x7FFF.

namespace platform {

constexpr int kRandMax = 32767;

// Reseeds the shared sequence.
void Srand(unsigned int seed);
// Next number of the shared sequence, 0..kRandMax.
int Rand();
// Where the shared sequence stands: Srand(RandState()) carries on from here.
unsigned int RandState();

// The same generator as a value, for code that wants a sequence of its own.
class LcgRandom {
public:
    explicit LcgRandom(unsigned int seed = 1) : state_(seed) {}
    void Seed(unsigned int seed) { state_ = seed; }
    unsigned int State() const { return state_; }
    int Next()
    {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }

private:
    unsigned int state_;
};

} // namespace platform
