// The console as the system gives it: keys from the controlling terminal in raw mode (or from
// standard input, a keystroke file or a pipe), prompts and fields to the terminal.
#pragma once

#include <string_view>

namespace costgen {

// Where keys come from and where the console's text goes. The terminal gives the real one;
// tests give a scripted one.
constexpr int read_timed_out = -1;
constexpr int read_ended = -2;
struct console_backend {
    // The next byte of the key source (0 to 255), read_timed_out when none arrived within
    // timeout_ms (a negative timeout waits for ever), read_ended when the source has ended.
    int (*read_byte)(int timeout_ms) = nullptr;
    void (*write)(std::string_view bytes) = nullptr;
    // The console's width in columns, 0 when unknown; asked at every redraw, so a resized
    // window is drawn at its new width.
    int (*columns)() = nullptr;
    // Keys do not come from a terminal: nothing is redrawn, and every field leaves one
    // line, its prompt and the answer it got.
    bool transcript = false;
    // Standard output is not the console: what the user is asked on standard output is
    // shown on the console too, so nobody waits at a blank screen.
    bool mirror_questions = false;
};

// What the console shows again when the terminal comes back: after a stop (`afresh`: the shell
// used the screen meanwhile) or a continue, and after a resize.
struct terminal_redraw {
    void (*continued)(bool afresh) = nullptr;
    void (*resized)() = nullptr;
};

// Opens the real console: the controlling terminal in raw mode, or standard input as a
// keystroke source when it is not a terminal. The terminal is restored on every way the
// process ends. Until close_terminal, stops, continues and resizes are taken while keys are
// awaited, and `redraw` is asked to show the console again.
console_backend open_terminal(terminal_redraw redraw);
// The last key has been read: the terminal gets its own settings back for the rest of the
// run, and stops, continues and resizes act as they did before.
void close_terminal();

} // namespace costgen
