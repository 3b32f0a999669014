// Where the console's output goes: the backend, prompts and fields, questions and the bell.
#include "console/internal.hpp"
#include "text/text.hpp"

#include <cstdio>

namespace costgen {

namespace {

struct output_state {
    console_backend backend;
    // The question waiting for its key, shown again when the terminal is taken back after
    // a stop; empty when none waits.
    fixed_text<128> question;
};
output_state out;

void show_on_console(std::string_view text) {
    if (!out.backend.mirror_questions) return;
    console_write(text);
}

// Out at once, after what standard output holds already: a log of standard output and the
// console together reads in the order of the dialogue.
void say_now(std::string_view text) {
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
    (void)std::fflush(stdout);
    show_on_console(text);
}

} // namespace

void set_console_backend(const console_backend& b) {
    out.backend = b;
    out.question.clear();
    reset_key_decoding();
}

const console_backend& current_backend() { return out.backend; }

bool keys_from_file() { return out.backend.transcript; }

void console_write(std::string_view bytes) {
    if (out.backend.write) out.backend.write(bytes);
}

int console_columns() { return out.backend.columns ? out.backend.columns() : 0; }

void ring_bell() { (void)std::fputc('\a', stdout); }

void ask_question(std::string_view text) {
    say_now(text);
    out.question.assign(text);
}

void tell_user(std::string_view text) {
    out.question.clear();
    say_now(text);
}

void end_question_line() {
    if (!out.question.empty()) tell_user("\n");
}

void open_console() {
    terminal_redraw redraw;
    redraw.continued = redraw_console;
    redraw.resized = [] { redraw_field(false); }; // in place, or afresh at a new width
    set_console_backend(open_terminal(redraw));
}

void end_dialogue() { close_terminal(); }

void redraw_console(bool afresh) {
    if (!out.question.empty()) {
        console_write("\r");
        console_write(out.question);
    } else {
        redraw_field(afresh);
    }
}

} // namespace costgen
