#pragma once
// Tokens of the model text. The text is read from memory as a text file would be: a byte-order
// mark at the start is skipped and "\r\n" reads as "\n". A reader may start in the middle of a
// larger text (a log) and leaves the position behind what it read.

#include <cstddef>
#include <string>
#include <string_view>

namespace model {

enum ModelTokenKind {
    kTokEnd = -1,
    kTokIdent = 1,  // upper-cased
    kTokNumber = 2, // as written; "#hex" arrives as its decimal number
    kTokString = 3, // without its quotes
    // any other character: its code
};

constexpr size_t kMaxTokenText = 255;

class ModelLexer {
public:
    explicit ModelLexer(std::string_view text, size_t pos = 0);

    // Next token and its text (at most 255 characters are kept).
    int NextModelToken(std::string* text);
    // The same for copying a line script: every whitespace character is the token " ", a hex
    // number keeps its "#" and digits, a string keeps its quotes.
    int NextScriptToken(std::string* text);
    void SkipModelSpace();
    // The lookahead character (-1 at the end), taken.
    int TakeModelChar();
    // Reads characters up to and including ch (or to the end).
    void SkipModelUntil(int ch);
    // Up to max characters of the current line, its "\n" included; empty at the end.
    std::string ReadLinePiece(size_t max);

    int Peek();
    int Line() const { return m_line; }
    // Position in the text of the first character not yet taken.
    size_t Position() const;

private:
    int Get();
    int Token(std::string* text, bool script);
    // A '#' number (kept as written in a script, else as its decimal value) and a quoted string
    // (its quotes kept in a script), the first character still ahead.
    int HexToken(std::string* text, bool script);
    int StringToken(std::string* text, bool script);

    std::string_view m_text;
    size_t m_pos;
    int m_look = 0; // 0: nothing read yet
    int m_line = 1;
};

// Reads a number as the C library's "%f" would (sign, digits, point, digits; the rest is
// ignored); false and v unchanged when there is no number.
bool ParseModelFloat(std::string_view text, float* v);
// "%d": sign and digits; false and v unchanged when there are none.
bool ParseModelInt(std::string_view text, int* v);

} // namespace model
