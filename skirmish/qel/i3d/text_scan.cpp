#include "qel/i3d/text_scan.h"

#include <cctype>
#include <charconv>

namespace qel {

namespace {
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
} // namespace

void TextScan::space()
{
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
}

bool TextScan::literal(std::string_view chars)
{
    if (text_.substr(pos_, chars.size()) != chars) return false;
    pos_ += chars.size();
    return true;
}

namespace {
// Start of the number's digits after an optional plus sign, which the conversions refuse.
const char* number_start(std::string_view text, std::size_t pos)
{
    const char* p = text.data() + pos;
    if (pos + 1 < text.size() && *p == '+' && text[pos + 1] != '-' && text[pos + 1] != '+') ++p;
    return p;
}
} // namespace

template <class Number>
bool TextScan::number(Number& value)
{
    const std::size_t start = pos_;
    space();
    Number v{};
    const auto [next, ec] = std::from_chars(number_start(text_, pos_), text_.data() + text_.size(), v);
    if (ec != std::errc()) {
        pos_ = start;
        return false;
    }
    value = v;
    pos_ = static_cast<std::size_t>(next - text_.data());
    return true;
}

bool TextScan::real(float& value) { return number(value); }
bool TextScan::integer(int& value) { return number(value); }

bool TextScan::word(std::string& value)
{
    const std::size_t start = pos_;
    space();
    const std::size_t first = pos_;
    while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
    if (pos_ == first) {
        pos_ = start;
        return false;
    }
    value.assign(text_.substr(first, pos_ - first));
    return true;
}

std::string_view without_cr(std::string_view line)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

} // namespace qel
