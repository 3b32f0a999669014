#include "platform/console_keys.hpp"

#include <algorithm>

namespace costgen {

const std::array<char16_t, 128> code_page_437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

namespace {

// What a terminal sends for a key of no use to the editor (it rings the bell for it).
constexpr std::string_view any_other_key = "\x1b[0~";

// The escape sequence a terminal sends for a key that has no character; none for a key that is
// no key by itself.
std::string_view sequence_of(std::uint16_t key) {
    switch (key) {
    case virtual_key::home: return "\x1b[H";
    case virtual_key::end: return "\x1b[F";
    case virtual_key::left: return "\x1b[D";
    case virtual_key::right: return "\x1b[C";
    case virtual_key::up: return "\x1b[A";
    case virtual_key::down: return "\x1b[B";
    case virtual_key::del: return "\x1b[3~";
    case virtual_key::shift:
    case virtual_key::control:
    case virtual_key::alt:
    case virtual_key::caps_lock:
    case virtual_key::num_lock:
    case virtual_key::scroll_lock:
    case virtual_key::left_windows:
    case virtual_key::right_windows: return {};
    default: return any_other_key;
    }
}

// The character in code page 437; -1 where it has none.
int code_page_byte(char16_t unit) {
    if (unit < 0x80) return unit;
    const char16_t* at = std::find(code_page_437.begin(), code_page_437.end(), unit);
    return at == code_page_437.end() ? -1 : static_cast<int>(0x80 + (at - code_page_437.begin()));
}

} // namespace

terminal_key terminal_key_of(const console_key_event& e) {
    terminal_key out;
    // A character composed with Alt on the keypad comes with Alt's key-up, as Windows
    // delivers it; every other key-up is no key.
    bool composed = !e.down && e.key == virtual_key::alt && e.unit != 0;
    if (!e.down && !composed) return out;
    std::string_view bytes;
    char typed[2];
    if (e.key == virtual_key::escape) {
        bytes = "\x1b";
    } else if (e.unit == 0) {
        bytes = sequence_of(e.key);
    } else if (e.unit >= 0xDC00 && e.unit <= 0xDFFF) {
        return out; // the second half of a character outside the BMP: its first said it
    } else if (int b = code_page_byte(e.unit); b < 0) {
        bytes = any_other_key; // a character DORVANTIX's code page does not have
    } else {
        // Alt with a key is an Alt combination, as a terminal sends it; AltGr (Ctrl and Alt
        // together) types the key's character.
        typed[0] = '\x1b';
        typed[1] = static_cast<char>(b);
        bool alt_combination = e.alt && !e.ctrl && !composed;
        bytes = alt_combination ? std::string_view(typed, 2) : std::string_view(typed + 1, 1);
    }
    if (bytes.empty()) return out;
    std::copy(bytes.begin(), bytes.end(), out.bytes.begin());
    out.length = bytes.size();
    out.presses = composed || e.repeat == 0 ? 1 : e.repeat;
    return out;
}

} // namespace costgen
