#include "common/text.hpp"

namespace costgen {

void assign_text(std::span<char> storage, std::string_view s) {
    if (storage.empty()) return;
    std::size_t n = 0;
    while (n < s.size() && n + 1 < storage.size() && s[n] != '\0') {
        storage[n] = s[n];
        ++n;
    }
    storage[n] = '\0';
}

std::string_view text_view(std::span<const char> storage) {
    std::size_t n = 0;
    while (n < storage.size() && storage[n] != '\0')
        ++n;
    return std::string_view(storage.data(), n);
}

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
    char digits[6];
    int n = 0;
    int v = value < 0 ? -static_cast<int>(value) : value; // int holds 32768
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    char out[7];
    int k = 0;
    if (value < 0) out[k++] = '-';
    while (n > 0)
        out[k++] = digits[--n];
    return fixed_text<7>(std::string_view(out, static_cast<std::size_t>(k)));
}

} // namespace costgen
