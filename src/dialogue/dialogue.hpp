// The dialogue, declared once: every question the program asks, in the order it asks them,
// with its prompt, its field, its default, how it is answered and where the answer goes. The
// console asks from this table (ask, console/console.hpp); the manual page's DIALOGUE and the
// tests' keystroke files are checked against it.
#pragma once

#include "dialogue/answers.hpp"
#include "text/text.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

namespace costgen {

enum class question {
    version,
    town,
    area_code,
    default_file,
    local_file,
    cost_file,
    create, // asked only when the local data file does not exist
    near_normal,
    near_low,
    regional_normal,
    regional_low,
    near_codes,
    regional_codes,
    count, // not a question: how many there are
};

// How a question is answered, and what its answer must be.
enum class answer_kind {
    text,       // a field: any printable text that fits
    yes_or_no,  // one key, Y or N (from a keystroke file, alone on its line)
    seconds,    // a field: 1 to 999, in digits alone
    area_codes, // a heading, then a field a code (1 to 12 digits alone) until an empty one
};

// What becomes of an answer once given.
enum class then_do {
    keep,             // as typed
    upper_case,       // "a" to "z" upper-cased
    upper_case_name,  // a file name: its last part upper-cased
    set_host_version, // its decimal value is the host version too
};

struct dialogue_question {
    question id;
    std::string_view name; // the manual's and the tests' name for it
    answer_kind kind;
    // Written before the field; for the create question, {NAME} is the local data file's name;
    // for an area code list, the heading above its fields, which have no prompt.
    std::string_view prompt;
    // How a refusal names the question; empty: the prompt, without its colon.
    std::string_view named_as = {};
    int length = 0; // the field's length; 0 for the create question
    // With keys from a file, where an answer cannot be asked again: a longer field, so that an
    // answer too long is refused whole rather than cut. 0: the same.
    int file_length = 0;
    std::string_view default_text = {};
    // Not empty: given a town, the default is the town's first 8 characters and this.
    std::string_view town_suffix = {};
    then_do then = then_do::keep;
    std::span<char> (*answer)(answer_set&) = nullptr; // where the answer goes
};

template <auto field> constexpr std::span<char> answer_in(answer_set& a) {
    return (a.*field).storage();
}

constexpr dialogue_question dialogue[] = {
    {.id = question::version,
     .name = "version",
     .kind = answer_kind::text,
     .prompt = "Enter DORVANTIX version (e.g. '110' for 1.10): ",
     .length = 4,
     .default_text = "110",
     .then = then_do::set_host_version,
     .answer = answer_in<&answer_set::version>},
    {.id = question::town,
     .name = "town",
     .kind = answer_kind::text,
     .prompt = "Enter your towns name: ",
     .length = 39,
     .then = then_do::upper_case,
     .answer = answer_in<&answer_set::town_name>},
    {.id = question::area_code,
     .name = "area_code",
     .kind = answer_kind::text,
     .prompt = "Enter your towns area code: ",
     .length = 12,
     .answer = answer_in<&answer_set::town_area_code>},
    {.id = question::default_file,
     .name = "default_file",
     .kind = answer_kind::text,
     .prompt = "Enter default data file name: ",
     .length = 39,
     .default_text = "DOR_DEF.DAT",
     .then = then_do::upper_case_name,
     .answer = answer_in<&answer_set::default_file>},
    {.id = question::local_file,
     .name = "local_file",
     .kind = answer_kind::text,
     .prompt = "Enter local data file name: ",
     .length = 39,
     .default_text = "LOCAL.DAT",
     .town_suffix = ".DAT",
     .then = then_do::upper_case_name,
     .answer = answer_in<&answer_set::local_file>},
    {.id = question::cost_file,
     .name = "cost_file",
     .kind = answer_kind::text,
     .prompt = "Enter cost file name: ",
     .length = 39,
     .default_text = "GERMAN.CST",
     .town_suffix = ".CST",
     .then = then_do::upper_case_name,
     .answer = answer_in<&answer_set::cost_file>},
    {.id = question::create,
     .name = "create",
     .kind = answer_kind::yes_or_no,
     .prompt = "Local file {NAME} does not exist. Create (Y/N)? ",
     .named_as = "Create (Y/N)?",
     .answer = answer_in<&answer_set::create>},
    {.id = question::near_normal,
     .name = "near_normal",
     .kind = answer_kind::seconds,
     .prompt = "Enter seconds per unit for near zone and normal rate: ",
     .length = 3,
     .file_length = 12,
     .default_text = "360",
     .answer = answer_in<&answer_set::near_normal>},
    {.id = question::near_low,
     .name = "near_low",
     .kind = answer_kind::seconds,
     .prompt = "Enter seconds per unit for near zone and low rate: ",
     .length = 3,
     .file_length = 12,
     .default_text = "720",
     .answer = answer_in<&answer_set::near_low>},
    {.id = question::regional_normal,
     .name = "regional_normal",
     .kind = answer_kind::seconds,
     .prompt = "Enter seconds per unit for regional zone and normal rate: ",
     .length = 3,
     .file_length = 12,
     .default_text = "60",
     .answer = answer_in<&answer_set::regional_normal>},
    {.id = question::regional_low,
     .name = "regional_low",
     .kind = answer_kind::seconds,
     .prompt = "Enter seconds per unit for regional zone and low rate: ",
     .length = 3,
     .file_length = 12,
     .default_text = "120",
     .answer = answer_in<&answer_set::regional_low>},
    {.id = question::near_codes,
     .name = "near_codes",
     .kind = answer_kind::area_codes,
     .prompt = "Enter area code(s) for near zone; none to exit:",
     .named_as = "Enter area code(s) for near zone",
     .length = 12,
     .file_length = 39,
     .answer = answer_in<&answer_set::area_code>},
    {.id = question::regional_codes,
     .name = "regional_codes",
     .kind = answer_kind::area_codes,
     .prompt = "Enter area code(s) for regional zone; none to exit:",
     .named_as = "Enter area code(s) for regional zone",
     .length = 12,
     .file_length = 39,
     .answer = answer_in<&answer_set::area_code>},
};

static_assert(one_row_each(dialogue), "every question has its row, in order, and only those");

// Every answer has a place to go, and its field fits there, also from a keystroke file.
constexpr bool dialogue_fields_fit() {
    answer_set a;
    for (const dialogue_question& q : dialogue)
        if (!q.answer ||
            static_cast<std::size_t>(std::max({q.length, q.file_length, 1})) >= q.answer(a).size())
            return false;
    return true;
}
static_assert(dialogue_fields_fit(), "an answer holds its whole field");

constexpr const dialogue_question& question_row(question q) {
    return dialogue[static_cast<std::size_t>(q)];
}

// The questions every run asks, from the first to the cost file's name.
constexpr std::span<const dialogue_question> opening_questions() {
    return std::span(dialogue).first(static_cast<std::size_t>(question::create));
}

} // namespace costgen
