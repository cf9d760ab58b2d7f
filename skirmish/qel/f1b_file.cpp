/*
 * Converts glyph bytes to and from run-length coding; the encoder gathers literals until a run
 * worth coding turns up, and the file form puts the cell size in front.
 */
#include "qel/f1b_file.h"

#include <algorithm>

#include "qel/byte_file.h"

namespace qel {

bool decode_f1b_runs(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out)
{
    std::size_t i = 0;
    while (i < size) {
        const unsigned c = data[i++];
        if (c < 128) {
            // With c = 5 and only 4 bytes left, n is 4: those are kept, then the shortfall is
            // reported.
            const std::size_t n = std::min<std::size_t>(c + 1, size - i);
            out.insert(out.end(), data + i, data + i + n);
            if (n < c + 1u) return false;
            i += n;
        } else {
            if (i == size) return false;
            out.insert(out.end(), c - 127, data[i++]);
        }
    }
    return true;
}

std::vector<std::uint8_t> encode_f1b_runs(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> out;
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    std::size_t literal_start = 0; // start of the pending literal bytes, which end at i
    // Writes pending literals in blocks of at most 128, so 300 bytes go out as 128, 128 and 44.
    auto flush_literals = [&](std::size_t end) {
        while (literal_start < end) {
            const std::size_t k = std::min<std::size_t>(128, end - literal_start);
            out.push_back(static_cast<std::uint8_t>(k - 1));
            out.insert(out.end(), bytes.begin() + literal_start, bytes.begin() + literal_start + k);
            literal_start += k;
        }
    };
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && bytes[i + run] == bytes[i]) ++run;
        // A pair stays literal, since coding it as a run also takes two bytes and would split the
        // literals around it.
        if (run >= 3) {
            flush_literals(i);
            // Runs of 3 to 128 give control bytes 130 to 255, which just fits a byte.
            out.push_back(static_cast<std::uint8_t>(127 + run));
            out.push_back(bytes[i]);
            i += run;
            literal_start = i;
        } else {
            i += run;
        }
    }
    flush_literals(n);
    return out;
}

std::vector<std::uint8_t> encode_f1b_file(std::int32_t cell_size, const std::vector<std::uint8_t>& glyphs)
{
    std::vector<std::uint8_t> out;
    put_u32(out, static_cast<std::uint32_t>(cell_size));
    const std::vector<std::uint8_t> runs = encode_f1b_runs(glyphs);
    out.insert(out.end(), runs.begin(), runs.end());
    return out;
}

} // namespace qel
