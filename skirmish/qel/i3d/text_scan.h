#pragma once
// Scanning one line of a text model file the way a scan format reads it: blanks match any run
// of white space, numbers skip the white space before them, other characters must match
// exactly. Numbers always use a decimal point, whatever the locale.

#include <string>
#include <string_view>

namespace qel {

class TextScan {
public:
    explicit TextScan(std::string_view text) : text_(text) {}

    // Skips white space.
    void space();
    // The exact characters; false, without moving, when they do not follow.
    bool literal(std::string_view chars);
    // Skips white space, then reads a decimal number; false, without moving, when none follows.
    // A number beyond a float's range reads as an infinity, one below it as 0 (or the nearest
    // tiny float), both with their sign.
    bool real(float& value);
    // Skips white space, then reads a signed whole number that fits an int.
    bool integer(int& value);
    // Skips white space, then reads a run of characters other than white space (at least one).
    bool word(std::string& value);

    std::string_view rest() const { return text_.substr(pos_); }

private:
    template <class Number>
    bool number(Number& value);

    std::string_view text_;
    std::size_t pos_ = 0;
};

inline bool starts_with(std::string_view line, std::string_view head) { return line.substr(0, head.size()) == head; }

// The line without a trailing carriage return (text files written with CR LF line ends).
std::string_view without_cr(std::string_view line);

} // namespace qel
