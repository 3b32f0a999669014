// A console's key event, as Windows' console gives it (KEY_EVENT_RECORD, read as Unicode), made
// into the bytes a terminal sends for that key, which the editor above reads on every system:
// a character in code page 437, DORVANTIX's own; a special key as its escape sequence; any
// other key (a character code page 437 does not have among them) as one that stands for any
// key of no use, which the editor answers with the bell. Written without the system's headers,
// so that it is tested on every system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace costgen {

// The virtual key codes the translation knows, by Windows' own numbers (WinUser.h).
namespace virtual_key {
constexpr std::uint16_t end = 0x23, home = 0x24, left = 0x25, up = 0x26, right = 0x27, down = 0x28,
                        del = 0x2E, escape = 0x1B, shift = 0x10, control = 0x11, alt = 0x12,
                        caps_lock = 0x14, num_lock = 0x90, scroll_lock = 0x91, left_windows = 0x5B,
                        right_windows = 0x5C;
} // namespace virtual_key

struct console_key_event {
    bool down = true;
    std::uint16_t repeat = 1; // presses of one held key the console merged into this event
    std::uint16_t key = 0;    // its virtual key code
    char16_t unit = 0;        // the UTF-16 unit it types, 0 for none
    bool alt = false;         // Alt held (left or right)
    bool ctrl = false;        // Ctrl held (with Alt: AltGr, which types the key's character)
};

// The bytes of one press, and how many presses there were: every one is a key.
struct terminal_key {
    std::array<char, 6> bytes{};
    std::size_t length = 0;
    std::uint16_t presses = 0; // 0: the event is no key (a key-up, a lone Shift)
    std::string_view view() const { return std::string_view(bytes.data(), length); }
};

terminal_key terminal_key_of(const console_key_event& event);

// Code page 437's characters 128 to 255, by their Unicode code points.
extern const std::array<char16_t, 128> code_page_437;

} // namespace costgen
