#pragma once
// Lua chunks written in a double-byte code page: a pass over the chunk before the library
// reads it, so that a lead byte and the byte after it are read as one character. Names with
// such characters become ASCII placeholders ("__DB_" and the hex of their bytes), which
// RestoreChunkNames turns back in messages; strings keep their bytes (written as decimal
// escapes), comments are blanked, line numbers stay. "[[ ]]" strings and comments nest.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// The code page (932, 936, 949 or 950) of a character set name as nl_langinfo gives it;
// 0 for any other (single-byte sets, UTF-8 and the EUC sets).
int CodePageOfCharset(std::string_view charset);
// The codec of a code page (932, 936, 949, 950), characters classified through iconv; null
// for any other number.
std::unique_ptr<ChunkCodec> MakeCodePageCodec(int codePage);
// The system code page the chunks are read in: 932, 936, 949 or 950; 0 (also for any other
// number) takes it from the character type locale.
void SetSystemCodePage(int codePage);
int SystemCodePage();
// The codec of the system code page, else of the character type locale in force (LC_CTYPE);
// null under single-byte and UTF-8 locales, where chunks pass unchanged.
const ChunkCodec* CurrentChunkCodec();

struct PreparedChunk {
    std::string text;
    // Double-byte characters outside strings, comments and names: each became byte 1 (which
    // the library refuses), kept with its line for the message.
    struct Symbol {
        int line;
        std::string bytes;
    };
    std::vector<Symbol> symbols;
};

// The chunk as the library reads it under codec (null: text as it is).
PreparedChunk PrepareChunk(std::string_view text, const ChunkCodec* codec);

// A load message of chunk with the character a "char(1)" stands for put back.
std::string RestoreChunkSymbols(std::string_view message, const PreparedChunk& chunk);
// message with every placeholder turned back into the name's bytes.
std::string RestoreChunkNames(std::string_view message);

} // namespace script
