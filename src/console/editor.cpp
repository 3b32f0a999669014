// The one-line field editor.
#include "common/text.hpp"
#include "console/internal.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace costgen {

namespace {

// The field being edited. One at a time; kept here so that it can be shown again after the
// process was stopped and continued.
struct field_state {
    bool active = false;
    std::string_view prompt;
    fixed_text<80> work;
    std::size_t width = 0;
    std::size_t cursor = 0;
};
field_state field;

// Collects what one redraw writes, so that it reaches the terminal in one piece.
struct out_buffer {
    char bytes[256];
    std::size_t used = 0;
    void put(std::string_view s) {
        for (char c : s) {
            if (used == sizeof bytes) flush();
            bytes[used++] = c;
        }
    }
    void pad(std::size_t n) {
        while (n-- > 0)
            put(" ");
    }
    void flush() {
        console_write(std::string_view(bytes, used));
        used = 0;
    }
};

// The redraw needs no cursor-position query: it goes back to the start of the line, writes
// the prompt and the padded field, and moves right to the cursor. A query's answer would
// arrive mixed with keys typed ahead, and some terminals never answer; a saved cursor
// (ESC 7) would be stale after the shell used the terminal during a stop. Every prompt
// starts in column 1, which is all this needs.
void show_field() {
    if (current_backend().transcript) return;
    out_buffer out;
    out.put("\r");
    out.put(field.prompt);
    out.put(field.work.view());
    out.pad(field.width - field.work.size());
    out.put("\r");
    std::size_t column = field.prompt.size() + field.cursor;
    if (column > 0) { // "ESC [ 0 C" would move one column, not none
        char move[16];
        int n = std::snprintf(move, sizeof move, "\x1b[%zuC", column);
        out.put(std::string_view(move, static_cast<std::size_t>(n)));
    }
    out.flush();
}

bool is_printable(key_code key) { return key >= 32 && key <= 126; }

void insert_at_cursor(char c) {
    char* t = field.work.bytes.data();
    std::size_t len = field.work.size();
    std::memmove(t + field.cursor + 1, t + field.cursor, len - field.cursor + 1);
    t[field.cursor++] = c;
}

void delete_at(std::size_t pos) {
    char* t = field.work.bytes.data();
    std::size_t len = field.work.size();
    std::memmove(t + pos, t + pos + 1, len - pos);
}

void restore_default(std::span<char> text) {
    field.work.assign(text_view(text).substr(0, field.width));
    field.cursor = field.work.size();
}

void act_on(key_code key, std::span<char> text) {
    std::size_t len = field.work.size();
    switch (key) {
    case key_backspace:
        if (field.cursor > 0) delete_at(--field.cursor);
        return;
    case key_ctrl_r: restore_default(text); return;
    case key_end: field.cursor = len; return;
    case key_home: field.cursor = 0; return;
    case key_left:
        if (field.cursor > 0) --field.cursor;
        return;
    case key_right:
        if (field.cursor < len) ++field.cursor;
        return;
    case key_del:
        if (field.cursor < len) delete_at(field.cursor);
        return;
    default:
        if (is_printable(key) && len < field.width)
            insert_at_cursor(static_cast<char>(key));
        else
            ring_bell();
    }
}

} // namespace

void redraw_field() {
    if (field.active) show_field();
}

key_code edit_field(int max_length, std::string_view prompt, std::span<char> text) {
    // The field never takes more than the caller's storage or the editor's own can hold.
    std::size_t limit =
        std::min<std::size_t>(text.empty() ? 0 : text.size() - 1, field.work.capacity());
    field.width = std::min<std::size_t>(static_cast<std::size_t>(std::max(max_length, 0)), limit);
    field.prompt = prompt;
    restore_default(text);
    field.active = true;

    console_write(prompt);
    if (!current_backend().transcript) console_write(field.work.view());

    key_code key = read_key();
    if (is_printable(key)) { // typing replaces the default
        field.work.clear();
        field.cursor = 0;
        show_field();
    }
    while (key != key_enter && key != key_esc) {
        act_on(key, text);
        show_field();
        key = read_key();
    }
    field.active = false;
    if (key == key_enter) assign_text(text, field.work.view());

    if (current_backend().transcript) {
        console_write(text_view(text));
        console_write("\n");
    } else {
        console_write("\r\n");
    }
    return key;
}

} // namespace costgen
