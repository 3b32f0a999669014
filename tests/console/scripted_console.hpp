// A console for unit tests: keys come from a script, and what the editor writes lands on a
// small emulated screen that understands CR, LF and "ESC [ n C".
#pragma once

#include "console/console.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace costgen::testing {

// In a key script, this byte stands for a pause longer than the Esc wait.
constexpr char pause = '\xff';

struct screen_state {
    std::vector<std::string> rows{""};
    std::size_t row = 0;
    std::size_t column = 0;
    std::vector<std::size_t> cursor_at_read; // the cursor column whenever a key was awaited
    bool garbage = false;                    // a byte or sequence the emulator does not know
};

inline std::string script;
inline std::size_t script_pos = 0;
inline screen_state screen;
inline bool transcript_mode = false;

inline int scripted_read(int timeout_ms) {
    if (script_pos < script.size() && script[script_pos] == pause) {
        ++script_pos;
        if (timeout_ms >= 0) return read_timed_out;
    }
    if (timeout_ms < 0) screen.cursor_at_read.push_back(screen.column);
    if (script_pos >= script.size()) return read_ended;
    return static_cast<unsigned char>(script[script_pos++]);
}

inline void scripted_write(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r') {
            screen.column = 0;
        } else if (c == '\n') {
            if (++screen.row == screen.rows.size()) screen.rows.emplace_back();
            if (transcript_mode) screen.column = 0;
        } else if (c == '\x1b') {
            std::size_t j = i + 1;
            std::size_t n = 0;
            if (j < bytes.size() && bytes[j] == '[') {
                for (++j; j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9'; ++j)
                    n = n * 10 + static_cast<std::size_t>(bytes[j] - '0');
            }
            if (j >= bytes.size() || bytes[j] != 'C' || n == 0) {
                screen.garbage = true;
                return;
            }
            screen.column += n;
            i = j;
        } else if (static_cast<unsigned char>(c) >= 32 && c != 127) {
            std::string& line = screen.rows[screen.row];
            if (line.size() <= screen.column) line.resize(screen.column + 1, ' ');
            line[screen.column++] = c;
        } else {
            screen.garbage = true;
        }
    }
}

inline void use_script(std::string keys, bool transcript = false) {
    script = std::move(keys);
    script_pos = 0;
    screen = screen_state{};
    transcript_mode = transcript;
    console_backend backend;
    backend.read_byte = scripted_read;
    backend.write = scripted_write;
    backend.transcript = transcript;
    set_console_backend(backend);
}

} // namespace costgen::testing
