// Asking the dialogue's questions as its table (dialogue/dialogue.hpp) declares them.
#include "console/internal.hpp"
#include "dialogue/dialogue.hpp"
#include "platform/files.hpp"

#include <algorithm>

namespace costgen {

namespace {

// Digits alone, and their value, up to twelve of them: no wrap, so that 65537 is not taken
// for 1; -1 for anything else.
long digits_value(std::string_view s) {
    if (s.empty() || s.size() > 12 || !std::all_of(s.begin(), s.end(), is_digit)) return -1;
    long value = 0;
    for (char c : s)
        value = value * 10 + (c - '0');
    return value;
}

// What an answer of this kind must be, when the answer is not that; empty when it is.
// Seconds per unit of 0, or with a sign or a letter, would write a tariff that drops a period
// or that the reader rejects; an area code is taken only as it reads back from the file: the
// number line of exactly that code (spaces, a letter O or a keyword would make it a shorter
// code, a comment or a keyword line).
std::string_view refusal(answer_kind kind, std::string_view answer) {
    switch (kind) {
    case answer_kind::seconds: {
        long value = digits_value(answer);
        return value >= 1 && value <= 999 ? "" : "1 to 999";
    }
    case answer_kind::area_codes: return digits_value(answer) >= 0 ? "" : "1 to 12 digits";
    case answer_kind::text:
    case answer_kind::yes_or_no: return "";
    }
    return "";
}

// How a refusal names the question.
std::string_view named(const dialogue_question& q) {
    return q.named_as.empty() ? q.prompt : q.named_as;
}

// What the field offers first: the default, or the name made from the town.
void offer_default(const dialogue_question& q, std::span<char> text) {
    std::string_view town = answers().town_name;
    if (q.town_suffix.empty() || town.empty()) {
        assign_text(text, q.default_text);
        return;
    }
    char name[16];
    assign_text(text, joined(name, {town.substr(0, 8), q.town_suffix}));
}

void take(const dialogue_question& q, answer_set& a, std::span<char> text) {
    switch (q.then) {
    case then_do::keep: break;
    case then_do::upper_case: upper_case(text); break;
    case then_do::upper_case_name: {
        // The host's world knows no case, so names are used in upper case; here only the
        // name's last part is (after the system's own separators), so that a file in a folder
        // of any name can be given.
        upper_case(text, name_start(text_view(text)));
        break;
    }
    case then_do::set_host_version: a.host_version = decimal_value(text_view(text)); break;
    }
}

// The prompt with {NAME} replaced by `name`, made in `shown`.
std::string_view with_name(std::span<char> shown, std::string_view prompt, std::string_view name) {
    std::size_t at = prompt.find("{NAME}");
    if (at == std::string_view::npos) return prompt;
    return joined(shown, {prompt.substr(0, at), name, prompt.substr(at + 6)});
}

// The create question: one key, Y or N, echoed in upper case. Other keys do nothing on a
// terminal; a keystroke file must answer Y or N alone on its line.
bool ask_yes_or_no(const dialogue_question& q, std::span<char> answer) {
    char shown[160];
    ask_question(with_name(shown, q.prompt, answers().local_file));
    key_code key;
    for (;;) {
        key = read_key();
        bool yes_or_no = key == 'Y' || key == 'y' || key == 'N' || key == 'n';
        if (yes_or_no && take_line_end()) break;
        refuse_key(named(q), key, "Y or N");
    }
    const char echo[] = {to_upper(static_cast<char>(key)), '\n'};
    tell_user(std::string_view(echo, 2));
    assign_text(answer, std::string_view(echo, 1));
    return echo[0] == 'Y';
}

} // namespace

bool ask(question id) {
    const dialogue_question& q = question_row(id);
    answer_set& a = answers_to_fill();
    std::span<char> text = q.answer(a);
    if (q.kind == answer_kind::yes_or_no) return ask_yes_or_no(q, text);

    bool list = q.kind == answer_kind::area_codes;
    int length = keys_from_file() && q.file_length > 0 ? q.file_length : q.length;
    std::string_view prompt = list ? std::string_view() : q.prompt;
    // A refused answer is asked again: a code holding what was typed, to be mended; seconds
    // with their default.
    offer_default(q, text);
    for (;;) {
        key_code key = edit_field(length, prompt, text, named(q), refusal(q.kind, ""));
        std::string_view given = text_view(text);
        if (list && (key == key_esc || given.empty())) {
            assign_text(text, "");
            return false; // the list ends
        }
        std::string_view wanted = refusal(q.kind, given);
        if (wanted.empty()) break;
        refuse_answer(named(q), given, wanted); // from a keystroke file, the run ends here
        ring_bell();
        if (!list) offer_default(q, text);
    }
    take(q, a, text);
    return true;
}

void show_heading(question id) {
    const dialogue_question& q = question_row(id);
    char line[128];
    tell_user(joined(line, {q.prompt, "\n"}));
}

} // namespace costgen
