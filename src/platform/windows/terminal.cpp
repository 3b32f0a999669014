// The real console on Windows: keys from the console's input without echo and with Ctrl-C as
// a key (its processed input off), or from standard input as a keystroke source (a file or a
// pipe); prompts and fields to the console's screen, whose cursor is moved through the
// console's own calls, since not every console takes escape sequences.
//
// The console layer above speaks a terminal's language: a special key is handed on as the
// escape sequence a terminal sends for it, and the few sequences a redraw writes (the cursor
// moved up, down, right or left by n, the screen cleared below the cursor) are done here.
#include "platform/terminal.hpp"

#include "platform/console_keys.hpp"
#include "platform/io.hpp"
#include "platform/process.hpp"
#include "platform/windows/internal.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace costgen {

namespace {

struct terminal_state {
    HANDLE keys = INVALID_HANDLE_VALUE;   // the console's input, or standard input
    HANDLE screen = INVALID_HANDLE_VALUE; // where prompts and fields go
    bool keys_from_console = false;
    bool screen_is_console = false;
    // What is given back: the input's mode while the dialogue holds it, the code pages until
    // the run ends.
    DWORD saved_input_mode = 0;
    volatile bool input_mode_changed = false;
    UINT saved_input_code_page = 0;
    UINT saved_output_code_page = 0;
    volatile bool code_pages_changed = false;
    // The key being read, as a terminal would send it: its bytes, the next of them, and the
    // presses of it still to come.
    terminal_key key;
    std::size_t key_pos = 0;
    // Keys from a file or a pipe, read ahead.
    read_buffer<256> typed;
    bool typed_from_pipe = false;
    // A terminal's cursor waits in the last column after text that ends there; the console's
    // moves on to the next row at once. `wrap_pending`: the cursor stands for the last column
    // of the row above.
    bool wrap_pending = false;
    terminal_redraw redraw;
};
terminal_state term;

void give_input_mode_back() {
    if (!term.input_mode_changed) return;
    // QuickEdit and insert mode are given back only with the extended flags.
    (void)SetConsoleMode(term.keys, term.saved_input_mode | ENABLE_EXTENDED_FLAGS);
    term.input_mode_changed = false;
}

void give_code_pages_back() {
    if (!term.code_pages_changed) return;
    (void)SetConsoleCP(term.saved_input_code_page);
    (void)SetConsoleOutputCP(term.saved_output_code_page);
    term.code_pages_changed = false;
}

// On every way out; the event thread calls it too.
void give_console_back() {
    give_input_mode_back();
    give_code_pages_back();
}

bool screen_info(CONSOLE_SCREEN_BUFFER_INFO& info) {
    return term.screen_is_console && GetConsoleScreenBufferInfo(term.screen, &info);
}

int screen_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    return screen_info(info) ? info.dwSize.X : 0; // a row wraps at the buffer's width
}

void move_cursor(SHORT column, SHORT row) {
    (void)SetConsoleCursorPosition(term.screen, {column, row});
}

// Where a terminal's cursor would stand: one waiting to wrap is in the last column of the row
// above the console's.
COORD terminal_cursor(const CONSOLE_SCREEN_BUFFER_INFO& info) {
    COORD at = info.dwCursorPosition;
    if (term.wrap_pending && at.X == 0 && at.Y > 0) {
        at.X = static_cast<SHORT>(info.dwSize.X - 1);
        --at.Y;
    }
    return at;
}

// ESC [ n A, B, C, D and ESC [ J, as a terminal does them: a move stops at the screen's edge.
void do_sequence(std::size_t n, char final_byte) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!screen_info(info)) return;
    COORD at = terminal_cursor(info);
    term.wrap_pending = false;
    auto by = static_cast<long>(n == 0 ? 1 : n);
    long column = at.X, row = at.Y;
    long last_column = info.dwSize.X - 1, last_row = info.dwSize.Y - 1;
    switch (final_byte) {
    case 'A': row = std::max(row - by, 0L); break;
    case 'B': row = std::min(row + by, last_row); break;
    case 'C': column = std::min(column + by, last_column); break;
    case 'D': column = std::max(column - by, 0L); break;
    case 'J': {
        DWORD cells =
            static_cast<DWORD>((last_row - row) * info.dwSize.X + (info.dwSize.X - column));
        DWORD done;
        (void)FillConsoleOutputCharacterA(term.screen, ' ', cells, at, &done);
        (void)FillConsoleOutputAttribute(term.screen, info.wAttributes, cells, at, &done);
        break;
    }
    default: return;
    }
    move_cursor(static_cast<SHORT>(column), static_cast<SHORT>(row));
}

void write_plain(std::string_view text) {
    if (text.empty()) return;
    DWORD written;
    if (!term.screen_is_console) {
        (void)WriteFile(term.screen, text.data(), static_cast<DWORD>(text.size()), &written,
                        nullptr);
        return;
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    bool printable = text.front() != '\r' && text.front() != '\n';
    if (!printable && term.wrap_pending && screen_info(info)) {
        COORD at = terminal_cursor(info); // a CR or LF acts where a terminal's cursor waits
        move_cursor(at.X, at.Y);
    }
    term.wrap_pending = false;
    (void)WriteConsoleA(term.screen, text.data(), static_cast<DWORD>(text.size()), &written,
                        nullptr);
    // Text that reached the last column moved the console's cursor on; a terminal's waits.
    if (printable && text.back() != '\n' && text.back() != '\r' && screen_info(info) &&
        info.dwCursorPosition.X == 0)
        term.wrap_pending = true;
}

void screen_write(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t esc = bytes.find('\x1b');
        // Text, and each CR or LF on its own, so that a pending wrap is taken where it stands.
        std::size_t end = std::min({esc, bytes.find_first_of("\r\n"), bytes.size()});
        if (end != 0) {
            write_plain(bytes.substr(0, end));
            bytes.remove_prefix(end);
            continue;
        }
        if (bytes.front() != '\x1b') {
            write_plain(bytes.substr(0, 1));
            bytes.remove_prefix(1);
            continue;
        }
        // ESC [ digits final
        std::size_t i = 2, n = 0;
        if (bytes.size() < 3 || bytes[1] != '[') {
            bytes.remove_prefix(1);
            continue;
        }
        while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9')
            n = n * 10 + static_cast<std::size_t>(bytes[i++] - '0');
        if (i == bytes.size()) break;
        if (term.screen_is_console) do_sequence(n, bytes[i]);
        bytes.remove_prefix(i + 1);
    }
}

// Takes one key event, read as Unicode: the bytes a terminal would send for it
// (platform/console_keys.hpp), once for each press the console merged into it.
void take_key(const KEY_EVENT_RECORD& k) {
    console_key_event event;
    event.down = k.bKeyDown != 0;
    event.repeat = k.wRepeatCount;
    event.key = k.wVirtualKeyCode;
    event.unit = static_cast<char16_t>(k.uChar.UnicodeChar);
    event.alt = (k.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    event.ctrl = (k.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    term.key = terminal_key_of(event);
    term.key_pos = 0;
}

// The next byte of a key from the console. A console hands over each key whole, so a wait
// for the rest of one (timeout_ms not negative) ends at once when nothing of it is left.
int console_byte(int timeout_ms) {
    for (;;) {
        if (term.key_pos == term.key.length && term.key.presses > 1) {
            --term.key.presses; // the next press of a held key
            term.key_pos = 0;
        }
        if (term.key_pos < term.key.length)
            return static_cast<unsigned char>(term.key.bytes[term.key_pos++]);
        if (timeout_ms >= 0) return read_timed_out;
        INPUT_RECORD event;
        DWORD n = 0;
        if (!ReadConsoleInputW(term.keys, &event, 1, &n)) return read_ended;
        if (n == 0) continue;
        if (event.EventType == KEY_EVENT)
            take_key(event.Event.KeyEvent);
        else if (event.EventType == WINDOW_BUFFER_SIZE_EVENT && term.redraw.resized)
            term.redraw.resized();
    }
}

// Whether a pipe has bytes within `timeout_ms`; a pipe whose writer is gone has its end to
// read.
bool pipe_has_bytes(int timeout_ms) {
    DWORD start = GetTickCount(); // XP's clock: the time since is right across its wrap too
    for (;;) {
        DWORD ready = 0;
        if (!PeekNamedPipe(term.keys, nullptr, 0, nullptr, &ready, nullptr) || ready > 0)
            return true;
        if (GetTickCount() - start >= static_cast<DWORD>(timeout_ms)) return false;
        Sleep(1);
    }
}

// The next byte of a keystroke file or pipe.
int typed_byte(int timeout_ms) {
    if (term.typed.used_up()) {
        if (timeout_ms >= 0 && term.typed_from_pipe && !pipe_has_bytes(timeout_ms))
            return read_timed_out;
        if (refill(term.typed) <= 0) return read_ended;
    }
    return term.typed.take();
}

int read_byte(int timeout_ms) {
    return term.keys_from_console ? console_byte(timeout_ms) : typed_byte(timeout_ms);
}

// Whether standard output shows on the console's screen itself.
bool output_is_screen() {
    return term.screen_is_console && is_console(GetStdHandle(STD_OUTPUT_HANDLE));
}

} // namespace

console_backend open_terminal(terminal_redraw redraw) {
    term.redraw = redraw;
    term.keys = GetStdHandle(STD_INPUT_HANDLE);
    term.keys_from_console = GetConsoleMode(term.keys, &term.saved_input_mode) != 0;
    term.typed.fd = 0;
    term.typed_from_pipe = !term.keys_from_console && GetFileType(term.keys) == FILE_TYPE_PIPE;
    // The console's own screen, wherever standard output and error go.
    term.screen =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (term.screen == INVALID_HANDLE_VALUE) term.screen = GetStdHandle(STD_ERROR_HANDLE);
    term.screen_is_console = is_console(term.screen);

    set_release_hook(give_console_back);
    (void)std::atexit(give_console_back);
    if (term.screen_is_console || term.keys_from_console) {
        term.saved_input_code_page = GetConsoleCP();
        term.saved_output_code_page = GetConsoleOutputCP();
        term.code_pages_changed = true;
        (void)SetConsoleCP(dorvantix_code_page);
        (void)SetConsoleOutputCP(dorvantix_code_page);
    }
    if (term.keys_from_console) {
        // No line editing, no echo, Ctrl-C a key; a resize is an event of its own; QuickEdit
        // off, or a click would start a selection that holds the dialogue up.
        term.input_mode_changed = true;
        (void)SetConsoleMode(term.keys, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    }

    console_backend backend;
    backend.read_byte = read_byte;
    backend.write = screen_write;
    backend.columns = screen_columns;
    backend.transcript = !term.keys_from_console;
    backend.mirror_questions = !output_is_screen();
    return backend;
}

void close_terminal() {
    // Ctrl-C ends a run again from here on; the code page stays DORVANTIX's until the end,
    // for the messages that show a data file's text.
    signal_guard guard;
    give_input_mode_back();
}

} // namespace costgen
