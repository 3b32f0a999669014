// The one-line field editor.
#include "console/internal.hpp"
#include "text/text.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace costgen {

namespace {

// The field being edited. One at a time; kept here so that it can be shown again after the
// process was stopped and continued, or the window was resized.
struct field_state {
    bool active = false;
    std::string_view prompt;
    std::string_view question; // what a refused key from a file names
    std::string_view rule;     // what the answer must be, as its refusal says it; or empty
    fixed_text<80> work;
    std::size_t width = 0;
    std::size_t cursor = 0;
    // Where the last redraw left the terminal's cursor, in rows below the prompt's first row,
    // and the console width it was drawn for (0: unknown, nothing is taken to wrap).
    std::size_t cursor_row = 0;
    int columns = 0;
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
    // "ESC [ n A" and its kin; n of 0 would move by one, so it writes nothing then.
    void move(std::size_t n, char direction) {
        if (n == 0) return;
        char seq[24];
        int len = std::snprintf(seq, sizeof seq, "\x1b[%zu%c", n, direction);
        put(std::string_view(seq, static_cast<std::size_t>(len)));
    }
    void flush() {
        console_write(std::string_view(bytes, used));
        used = 0;
    }
};

// The redraw needs no cursor-position query: it goes back to the start of the prompt's first
// row, writes the prompt and the padded field, and moves back to the cursor. A query's answer
// would arrive mixed with keys typed ahead, and some terminals never answer; a saved cursor
// (ESC 7) would be stale after the shell used the terminal during a stop. Every prompt starts
// in column 1, and the rows the field wraps over follow from the console's width.
// `afresh`: what the screen shows is not known any more (after a stop or a resize), so the
// field is drawn from the cursor's row instead of going back up to the prompt.
void show_field(bool afresh = false) {
    if (current_backend().transcript) return;
    int columns = console_columns();
    out_buffer out;
    if (afresh || columns != field.columns) {
        out.put("\r\x1b[J"); // the old layout is gone: start on this row, clear what follows
        field.columns = columns;
    } else {
        out.move(field.cursor_row, 'A');
        out.put("\r");
    }
    out.put(field.prompt);
    out.put(field.work.view());
    out.pad(field.width - field.work.size());

    std::size_t cols = columns > 0 ? static_cast<std::size_t>(columns) : 0;
    std::size_t total = field.prompt.size() + field.width;
    std::size_t target = field.prompt.size() + field.cursor;
    if (cols == 0) { // nothing wraps: back to the start of the row and right to the cursor
        out.put("\r");
        out.move(target, 'C');
        field.cursor_row = 0;
        out.flush();
        return;
    }
    // The text just written ends on this row. Text that ends at the right margin leaves
    // the cursor in the last column, waiting to wrap; moving it ends the wait.
    std::size_t end_row = total == 0 ? 0 : (total - 1) / cols;
    std::size_t target_row = target / cols;
    if (target_row > end_row) {
        out.put("\r\n"); // the cursor after a field that fills its last row: the next row
    } else {
        out.move(end_row - target_row, 'A');
        out.put("\r");
        out.move(target % cols, 'C');
    }
    field.cursor_row = target_row;
    out.flush();
}

// After the field: the cursor goes below its last row, ready for what comes next.
void leave_field() {
    if (current_backend().transcript) return;
    std::size_t cols = field.columns > 0 ? static_cast<std::size_t>(field.columns) : 0;
    std::size_t total = field.prompt.size() + field.width;
    std::size_t last_row = cols == 0 || total == 0 ? 0 : (total - 1) / cols;
    out_buffer out;
    if (field.cursor_row > last_row) {
        out.put("\r"); // already on the row below the field
    } else {
        out.move(last_row - field.cursor_row, 'B');
        out.put("\r\n");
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

// What the editing keys do; Enter and Esc end the field instead.
void erase_before(std::span<char>) {
    if (field.cursor > 0) delete_at(--field.cursor);
}
void erase_at(std::span<char>) {
    if (field.cursor < field.work.size()) delete_at(field.cursor);
}
void move_left(std::span<char>) {
    if (field.cursor > 0) --field.cursor;
}
void move_right(std::span<char>) {
    if (field.cursor < field.work.size()) ++field.cursor;
}
void move_home(std::span<char>) { field.cursor = 0; }
void move_end(std::span<char>) { field.cursor = field.work.size(); }

// The editing keys, as the manual page lists them.
struct editing_key {
    key_code key;
    std::string_view name;
    void (*act)(std::span<char> text); // null: the key ends the field
};
constexpr editing_key editing_keys[] = {
    {key_enter, "Enter", nullptr},
    {key_esc, "Esc", nullptr},
    {key_backspace, "Backspace", erase_before},
    {key_del, "Del", erase_at},
    {key_left, "Left", move_left},
    {key_right, "Right", move_right},
    {key_home, "Home", move_home},
    {key_end, "End", move_end},
    {key_ctrl_r, "Ctrl-R", restore_default},
};

constexpr auto editing_key_list = column_of(editing_keys, &editing_key::name);

void act_on(key_code key, std::span<char> text) {
    for (const editing_key& k : editing_keys) {
        if (k.key == key && k.act) {
            k.act(text);
            return;
        }
    }
    if (is_printable(key) && field.work.size() < field.width) {
        insert_at_cursor(static_cast<char>(key));
        return;
    }
    // A keystroke file's refusal says the answer's own rule where it has one, not the wider
    // field it is read into.
    char wanted[48];
    std::snprintf(wanted, sizeof wanted, "at most %zu printable ASCII characters", field.width);
    refuse_key(field.question, key, field.rule.empty() ? wanted : field.rule, field.work.view());
    ring_bell();
}

} // namespace

std::span<const std::string_view> editing_key_names() { return editing_key_list; }

void redraw_field(bool afresh) {
    if (field.active) show_field(afresh);
}

key_code edit_field(int max_length, std::string_view prompt, std::span<char> text,
                    std::string_view question, std::string_view rule) {
    // The field never takes more than the caller's storage or the editor's own can hold.
    std::size_t limit =
        std::min<std::size_t>(text.empty() ? 0 : text.size() - 1, field.work.capacity());
    field.width = std::min<std::size_t>(static_cast<std::size_t>(std::max(max_length, 0)), limit);
    field.prompt = prompt;
    field.question = question.empty() ? prompt : question;
    field.rule = rule;
    restore_default(text);
    field.active = true;
    field.cursor_row = 0;
    field.columns = console_columns();

    // What standard output holds goes first, so that a log of both reads in dialogue order.
    (void)std::fflush(stdout);
    if (current_backend().transcript) {
        console_write(prompt);
    } else if (field.columns <= 0 ||
               prompt.size() + field.width < static_cast<std::size_t>(field.columns)) {
        // It all fits on one row: the prompt and the default, with the cursor after it.
        console_write(prompt);
        console_write(field.work.view());
    } else {
        show_field();
    }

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
    if (key == key_enter) {
        assign_text(text, field.work.view());
    } else if (field.work.view() != text_view(text).substr(0, field.width)) {
        restore_default(text); // the screen shows what was kept, not what was abandoned
        show_field();
    }
    field.active = false;

    if (current_backend().transcript) {
        console_write(text_view(text));
        console_write("\n");
    } else {
        leave_field();
    }
    return key;
}

void end_field_line() {
    if (!field.active) return;
    field.active = false;
    if (current_backend().transcript)
        console_write("\n");
    else
        leave_field();
}

} // namespace costgen
