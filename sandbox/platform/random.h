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

constexpr unsigned int kLcgA = 214013u, kLcgC = 2531011u;

// a[k] and c[k]: k + 1 steps of the generator at once, state * a[k] + c[k].
template <int N>
struct LcgJumps {
    unsigned int a[N], c[N];
    constexpr LcgJumps() : a(), c()
    {
        unsigned int x = 1, y = 0;
        for (int k = 0; k < N; ++k) {
            x *= kLcgA;
            y = y * kLcgA + kLcgC;
            a[k] = x;
            c[k] = y;
        }
    }
};

// The same generator as a value, for code that wants a sequence of its own.
class LcgRandom {
public:
    explicit LcgRandom(unsigned int seed = 1) : state_(seed) {}
    void Seed(unsigned int seed) { state_ = seed; }
    unsigned int State() const { return state_; }
    int Next()
    {
        state_ = state_ * kA + kC;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }
    // The next n numbers, as n calls of Next() give them: eight at a time, each made from the
    // state before the eight (k steps at once are one step of the same kind).
    void Fill(int* out, int n)
    {
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            for (int k = 0; k < 8; ++k) out[i + k] = static_cast<int>(((state_ * kJumps.a[k] + kJumps.c[k]) >> 16) & 0x7FFFu);
            state_ = state_ * kJumps.a[7] + kJumps.c[7];
        }
        for (; i < n; ++i) out[i] = Next();
    }

private:
    static constexpr unsigned int kA = kLcgA, kC = kLcgC;
    static constexpr LcgJumps<8> kJumps{};
    unsigned int state_;
};

} // namespace platform
