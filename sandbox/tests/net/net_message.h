/*
 * Builds the bytes of a model-state message for the tests and puts them into a receiver's record.
 * A message starts as a two-byte zero kind; Header and Chip each append one 16-byte record and
 * return the message, so calls chain in record order. StoreInto then fills a CRemotePlayer without
 * any session.
 */
#pragma once
// Model-state messages built record by record, for the network play tests.

#include "app/net_play.h"

#include <cstdint>
#include <cstring>
#include <vector>

struct NetMessage {
    std::vector<uint8_t> bytes{0, 0};

    void U16(uint32_t v)
    {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void F32(float v)
    {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    NetMessage& Header(unsigned top, float x, float y, float z)
    {
        U16(0x200 + top);
        U16(0);
        F32(x);
        F32(y);
        F32(z);
        return *this;
    }
    // Offsets in hundredths; the quaternion in hundredths (100 = 1).
    NetMessage& Chip(unsigned top, unsigned type, unsigned option = 0, int ox = 0, int oy = 0, int oz = 0,
                     unsigned colour = 0x7FFF, unsigned dir = 0, int qx = 0, int qy = 0, int qz = 0, int qw = 100)
    {
        // The direction sits above the low twelve bits: dir 3 with top 5 gives 0x3005.
        U16(dir << 12 | top);
        U16(colour);
        bytes.push_back(static_cast<uint8_t>(type));
        bytes.push_back(static_cast<uint8_t>(option));
        U16(static_cast<uint16_t>(ox));
        U16(static_cast<uint16_t>(oy));
        U16(static_cast<uint16_t>(oz));
        for (int q : {qx, qy, qz, qw}) bytes.push_back(static_cast<uint8_t>(static_cast<int8_t>(q)));
        return *this;
    }
    size_t size() const { return bytes.size(); }
    const uint8_t* data() const { return bytes.data(); }
};

// Stores a message in a record as the receiver does.
inline void StoreInto(app::CRemotePlayer& r, const NetMessage& m, uint32_t arrival)
{
    // The kind is left out of the copy but counted in m_nLength: a header and one chip copy 32
    // bytes and give 34.
    std::memcpy(r.m_abMessage, m.data() + 2, m.size() - 2);
    r.m_nLength = static_cast<int32_t>(m.size());
    r.m_nArrivalTime = arrival;
}
