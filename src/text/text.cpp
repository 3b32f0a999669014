/*
 * These helpers measure, join, display, parse and check short texts without allocating memory.
 * Results returned as views point into the caller's storage, into the text passed in or at string
 * literals, so the caller must keep its buffers alive while using them. Number parsing goes
 * through decimal_parts_of, which isolates the digits that decimal_value then accumulates. The DOS
 * name check borrows shown_text to make an offending character printable in its reason.
 */
#include "text/text.hpp"

#include <cstring>

namespace costgen {

std::string_view text_view(std::span<const char> storage) {
    std::size_t n = 0;
    // The bound is tested first, so storage without a zero byte yields its full length and is
    // never read past its end.
    while (n < storage.size() && storage[n] != '\0')
        ++n;
    return std::string_view(storage.data(), n);
}

bool join_path(path_text& path, std::string_view folder, char separator, std::string_view name) {
    std::size_t length = folder.size() + 1 + name.size();
    if (length > path_text::capacity()) return false;
    // Built aside because `folder` may view `path`, which must stay intact until the last byte is
    // copied.
    char joined[path_text::capacity() + 1];
    std::memcpy(joined, folder.data(), folder.size());
    joined[folder.size()] = separator;
    std::memcpy(joined + folder.size() + 1, name.data(), name.size());
    path.assign(std::string_view(joined, length));
    return true;
}

std::string_view shown_text(std::span<char> storage, std::string_view s) {
    if (storage.empty()) return {};
    std::size_t room = storage.size() - 1;
    std::size_t n = 0;
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        bool control = b < 32 || b == 127;
        // Stops at the first character that does not fit instead of skipping it, so the result
        // stands for an unbroken start of `s`.
        if (n + (control ? 2 : 1) > room) break;
        if (control) {
            storage[n++] = '^';
            storage[n++] = static_cast<char>(b ^ 0x40); // 27 is '[', 7 'G', 127 '?'
        } else {
            storage[n++] = c;
        }
    }
    storage[n] = '\0';
    return std::string_view(storage.data(), n);
}

decimal_parts decimal_parts_of(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_space(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    std::size_t end = i;
    while (end < s.size() && is_digit(s[end]))
        ++end;
    return {negative, s.substr(i, end - i)};
}

std::int16_t decimal_value(std::string_view s) {
    decimal_parts d = decimal_parts_of(s);
    std::uint16_t value = 0; // unsigned, so the wrap is defined
    // No digits leave 0; "65537" wraps to 1 and "40000" comes back as -25536.
    for (char c : d.digits)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(c - '0'));
    if (d.negative) value = static_cast<std::uint16_t>(0u - value);
    return static_cast<std::int16_t>(value);
}

fixed_text<7> decimal_text(std::int16_t value) {
    fixed_text<7> text; // zero bytes after the digits, like every field of an entry
    int v = value < 0 ? -static_cast<int>(value) : value; // int holds 32768
    // Starts at 1 so that 0 still prints one digit.
    std::size_t digits = 1;
    for (int rest = v / 10; rest > 0; rest /= 10)
        ++digits;
    std::size_t end = digits + (value < 0 ? 1 : 0);
    if (value < 0) text.bytes[0] = '-';
    // Fills from the last digit backwards: -45 has end 3 and digits 2, so indexes 2 and 1 are
    // written and the sign at 0 stays.
    for (std::size_t i = end; i-- > end - digits; v /= 10)
        text.bytes[i] = static_cast<char>('0' + v % 10);
    return text;
}

std::string_view dos_name_fault(std::string_view name, std::span<char> why) {
    std::size_t dot = name.find('.');
    // Without a dot, `dot` is npos and the whole name becomes the base.
    std::string_view base = name.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (c == ' ') return "it holds a space";
        // What DOS takes in a name besides letters, digits and the bytes above 127.
        constexpr std::string_view dos_takes = "!#$%&'()-@^_`{}~.";
        bool letter_or_digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c);
        if (b < 128 && !letter_or_digit && dos_takes.find(c) == std::string_view::npos) {
            char shown[8];
            std::string_view character = shown_text(shown, std::string_view(&c, 1));
            return joined(why, {"it holds ", character, ", which DOS refuses in a name"});
        }
    }
    // The split was at the first dot, so a second one shows up here: "a.b.c" leaves "b.c".
    if (extension.find('.') != std::string_view::npos) return "it holds more than one dot";
    if (base.empty()) return "it has no name before its dot";
    if (base.size() > 8) return "its name before the dot is longer than 8 characters";
    if (extension.size() > 3) return "its extension is longer than 3 characters";
    return {};
}

} // namespace costgen
