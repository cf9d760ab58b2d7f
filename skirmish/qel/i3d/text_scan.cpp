#include "qel/i3d/text_scan.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <string>
#include <type_traits>

#include <locale.h>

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

// The float of a decimal number that from_chars found outside a float's range, rounded as
// the C library's conversion (in the "C" locale) rounds it: 0 or a tiny value below the range,
// an infinity above it, with the number's sign.
float out_of_range_float(std::string_view digits)
{
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::string text(digits);
    return strtof_l(text.c_str(), nullptr, c_locale);
}

template <class Number>
bool TextScan::number(Number& value)
{
    const std::size_t start = pos_;
    space();
    Number v{};
    const char* first = number_start(text_, pos_);
    const auto [next, ec] = std::from_chars(first, text_.data() + text_.size(), v);
    if constexpr (std::is_floating_point_v<Number>) {
        // A number too large or too small for a float still reads, as a scan reads it.
        if (ec == std::errc::result_out_of_range) {
            value = out_of_range_float(std::string_view(first, std::size_t(next - first)));
            pos_ = static_cast<std::size_t>(next - text_.data());
            return true;
        }
    }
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
