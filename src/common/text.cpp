/*
 * Converts between character fields, which may fill their storage with no zero byte, and 16-bit
 * numbers in decimal.
 */
#include "common/text.hpp"

namespace costgen {

std::string_view text_view(std::span<const char> storage) {
    std::size_t n = 0;
    while (n < storage.size() && storage[n] != '\0')
        ++n;
    return std::string_view(storage.data(), n);
}

// Reading stops at the first character that is no digit, and no digits give 0. Larger numbers
// wrap: 65537 gives 1, 40000 gives -25536.
std::int16_t decimal_value(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_space(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    std::uint16_t value = 0; // unsigned, so the wrap is defined
    for (; i < s.size() && is_digit(s[i]); ++i)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(s[i] - '0'));
    if (negative) value = static_cast<std::uint16_t>(0u - value);
    return static_cast<std::int16_t>(value);
}

fixed_text<7> decimal_text(std::int16_t value) {
    fixed_text<7> text; // zero bytes after the digits, like every field of an entry
    int v = value < 0 ? -static_cast<int>(value) : value; // int holds 32768
    // Starts at 1 so that 0 still gets a digit.
    std::size_t digits = 1;
    for (int rest = v / 10; rest > 0; rest /= 10)
        ++digits;
    std::size_t end = digits + (value < 0 ? 1 : 0);
    if (value < 0) text.bytes[0] = '-';
    // Fills backwards from the last digit: for -120, end is 4 and i runs 3, 2, 1, keeping the sign
    // at 0.
    for (std::size_t i = end; i-- > end - digits; v /= 10)
        text.bytes[i] = static_cast<char>('0' + v % 10);
    return text;
}

} // namespace costgen
