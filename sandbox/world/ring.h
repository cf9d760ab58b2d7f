#pragma once
// A fixed ring of entries: a new entry always goes to the cursor, which then moves on and
// wraps to 0, so a full ring overwrites its oldest entry.

#include <cstdint>
#include <memory>

namespace world {

template <typename T>
class CRing {
public:
    // At least one entry, so that the cursor always names one.
    explicit CRing(int32_t capacity)
        : m_pItems(new T[capacity > 0 ? capacity : 1]), m_nCapacity(capacity > 0 ? capacity : 1)
    {
    }

    // The entry at the cursor, to be written over; the cursor moves on.
    T& Next()
    {
        T& entry = m_pItems[m_nCursor];
        if (++m_nCursor >= m_nCapacity) m_nCursor = 0;
        return entry;
    }

    std::unique_ptr<T[]> m_pItems;
    int32_t m_nCursor = 0;
    int32_t m_nCapacity = 0;
};

} // namespace world
