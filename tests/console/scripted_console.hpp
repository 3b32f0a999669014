// A console for unit tests: keys come from a script, and what the editor writes lands on a
// small emulated screen of a given width.
#pragma once

#include "console/console.hpp"

#include <algorithm>
#include <csignal>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace costgen::test {

// In a key script, this byte stands for a pause longer than the Esc wait.
constexpr char pause = '\xff';

struct screen_state {
    std::vector<std::string> rows{""};
    std::size_t row = 0;
    std::size_t column = 0;
    std::size_t columns = 0;   // the width: 0 never wraps
    bool pending_wrap = false; // a character was written in the last column, as on xterm
    std::vector<std::size_t> cursor_at_read; // the cursor column whenever a key was awaited
    std::vector<std::vector<std::string>> rows_at_read; // the screen whenever a key was awaited
    std::vector<std::size_t> row_at_read;
    bool garbage = false; // a byte or sequence the emulator does not know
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
    if (timeout_ms < 0) {
        screen.cursor_at_read.push_back(screen.column);
        screen.rows_at_read.push_back(screen.rows);
        screen.row_at_read.push_back(screen.row);
    }
    if (script_pos >= script.size()) return read_ended;
    return static_cast<unsigned char>(script[script_pos++]);
}

inline void new_row() {
    if (++screen.row == screen.rows.size()) screen.rows.emplace_back();
}

// CR, LF, printable bytes, and ESC [ n A, B, C and J, with the deferred wrap of a VT100.
inline void scripted_write(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r') {
            screen.column = 0;
            screen.pending_wrap = false;
        } else if (c == '\n') {
            new_row();
            screen.pending_wrap = false;
            if (transcript_mode) screen.column = 0;
        } else if (c == '\x1b') {
            std::size_t j = i + 1;
            std::size_t n = 0;
            bool digits = false;
            if (j < bytes.size() && bytes[j] == '[') {
                for (++j; j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9'; ++j) {
                    n = n * 10 + static_cast<std::size_t>(bytes[j] - '0');
                    digits = true;
                }
            }
            char final = j < bytes.size() ? bytes[j] : '\0';
            screen.pending_wrap = false;
            if (final == 'J' && !digits) {
                screen.rows[screen.row].resize(
                    std::min(screen.rows[screen.row].size(), screen.column));
                screen.rows.resize(screen.row + 1);
            } else if (n == 0) {
                screen.garbage = true; // "ESC [ 0 C" moves by one: never meant here
                return;
            } else if (final == 'C') {
                screen.column += n;
                if (screen.columns > 0) screen.column = std::min(screen.column, screen.columns - 1);
            } else if (final == 'A') {
                screen.row -= std::min(n, screen.row);
            } else if (final == 'B') {
                screen.row = std::min(screen.row + n, screen.rows.size() - 1);
            } else {
                screen.garbage = true;
                return;
            }
            i = j;
        } else if (static_cast<unsigned char>(c) >= 32 && c != 127) {
            if (screen.pending_wrap) {
                new_row();
                screen.column = 0;
                screen.pending_wrap = false;
            }
            std::string& line = screen.rows[screen.row];
            if (line.size() <= screen.column) line.resize(screen.column + 1, ' ');
            line[screen.column] = c;
            if (screen.columns > 0 && screen.column + 1 == screen.columns)
                screen.pending_wrap = true;
            else
                ++screen.column;
        } else {
            screen.garbage = true;
        }
    }
}

inline int scripted_columns() { return static_cast<int>(screen.columns); }

// A case whose editor loops without end fails within seconds, saying so, instead of spinning
// until the test runner's own limit ends it without a word.
constexpr unsigned case_seconds_most = 10;
extern "C" inline void on_case_too_long(int) {
    constexpr char said[] = "\nThe console under test did not return within 10 s: it loops.\n";
    (void)!write(STDERR_FILENO, said, sizeof said - 1);
    _exit(1);
}

inline void use_script(std::string keys, bool transcript = false, std::size_t columns = 0) {
    (void)std::signal(SIGALRM, on_case_too_long);
    (void)alarm(case_seconds_most);
    script = std::move(keys);
    script_pos = 0;
    screen = screen_state{};
    screen.columns = columns;
    transcript_mode = transcript;
    console_backend backend;
    backend.read_byte = scripted_read;
    backend.write = scripted_write;
    backend.columns = scripted_columns;
    backend.transcript = transcript;
    set_console_backend(backend);
}

} // namespace costgen::test
