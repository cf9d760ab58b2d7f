#include "script/chunk_reader.h"

namespace script {

const ChunkCodec* CurrentChunkCodec() { return nullptr; }

std::string PrepareChunk(std::string_view text, const ChunkCodec* codec)
{
    (void)codec;
    return std::string(text);
}

std::string RestoreChunkNames(std::string_view message) { return std::string(message); }

} // namespace script
