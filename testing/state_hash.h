#pragma once
// A 64-bit FNV-1a hash of the bytes of values, for comparing simulation states bit for bit.

#include <cstddef>
#include <cstdint>

class StateHash {
public:
    template <typename T>
    void Mix(const T& value)
    {
        const auto* b = reinterpret_cast<const unsigned char*>(&value);
        for (size_t i = 0; i < sizeof value; ++i) h_ = (h_ ^ b[i]) * 1099511628211ull;
    }
    uint64_t Value() const { return h_; }

private:
    uint64_t h_ = 1469598103934665603ull;
};
