#pragma once
// The ".f1b" bitmap font file: a little-endian signed 32-bit cell size, then run-length coded
// glyph bytes up to the end of the file. A control byte c < 128 is followed by c + 1 bytes
// copied as they are; c >= 128 by one byte repeated c - 127 times.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

// Decodes the runs of data[0..size) onto the end of out. False when a run is cut short by the
// end of the data: out then holds everything before the cut, the bytes of a cut literal run
// included.
bool decode_f1b_runs(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

// Codes bytes as runs that decode_f1b_runs reads back unchanged.
std::vector<std::uint8_t> encode_f1b_runs(const std::vector<std::uint8_t>& bytes);

// The whole file: cell size, then the coded glyph bytes.
std::vector<std::uint8_t> encode_f1b_file(std::int32_t cell_size, const std::vector<std::uint8_t>& glyphs);

} // namespace qel
