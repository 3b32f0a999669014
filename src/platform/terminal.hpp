// The console as the system gives it: keys from the controlling terminal in raw mode (or from
// standard input, a keystroke file or a pipe), prompts and fields to the terminal.
//
// The editor above speaks a terminal's language, and each system's console keeps to it:
// - Keys come as the bytes a terminal sends: a character as its byte in code page 437 (or the
//   terminal's own bytes, which the editor takes or refuses); Enter as CR; Backspace as BS or
//   DEL; Esc as ESC alone, with nothing after it before the wait for the rest of a sequence
//   ends; Left, Right, Home, End and Del as ESC [ D, ESC [ C, ESC [ H, ESC [ F and ESC [ 3 ~;
//   any other key (a function key, an arrow up or down, a character the code page lacks) as
//   some other escape sequence, which the editor answers with the bell. A console that hands
//   over each key whole (Windows') says read_timed_out at once to a wait for the rest of one.
//   Every press is a key, also those a console merges into one event.
// - The editor writes text, CR, LF, and of escape sequences only these: ESC [ n A, B, C, D
//   (the cursor up, down, right, left by n, stopping at the screen's edge) and ESC [ J (clear
//   from the cursor to the end of the screen). A console that does not take them does them
//   itself, a terminal's deferred wrap at the right margin included: text that ends in the
//   last column leaves the cursor there until the next character, CR or LF.
// - The width is asked at every redraw; a resize, a stop and a continue come through
//   terminal_redraw, from inside the key wait, never from a signal handler.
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
