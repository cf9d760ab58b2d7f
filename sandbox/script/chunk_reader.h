#pragma once
// Lua chunks written in a double-byte code page: a pass over the chunk before the library
// reads it, so that double-byte characters may stand in names, strings and comments. Names
// with such characters become ASCII placeholders ("__DB_" and the hex of their bytes), which
// RestoreChunkNames turns back in messages; strings and comments keep their bytes.

#include <string>
#include <string_view>

namespace script {

// A double-byte code page: which bytes lead a two-byte character and which characters are
// letters.
class ChunkCodec {
public:
    virtual ~ChunkCodec() = default;
    virtual bool IsLeadByte(unsigned char b) const = 0;
    // The two-byte character lead, trail counts as a letter in names.
    virtual bool IsLetter(unsigned char lead, unsigned char trail) const = 0;
};

// The codec of the user's character type locale (LC_CTYPE), null under single-byte and
// UTF-8 locales, where chunks pass unchanged.
const ChunkCodec* CurrentChunkCodec();

// The chunk as the library reads it under codec (null: text as it is).
std::string PrepareChunk(std::string_view text, const ChunkCodec* codec);

// message with every placeholder turned back into the name's bytes.
std::string RestoreChunkNames(std::string_view message);

} // namespace script
