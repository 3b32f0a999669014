// The errors and warnings the program reports on standard output, declared once: their texts
// as the manual page gives them and the status each error ends the run with. A message
// without its row, or a row without its message, does not compile.
#pragma once

#include "common/exit_status.hpp"

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace costgen {

enum class message {
    file_not_found,
    reading_file,
    invalid_unit,
    invalid_date,
    invalid_rate,
    invalid_days,
    invalid_time,
    too_many_entries,
    cost_file_is_data_file,
    opening_file,
    writing_file,
    writing_file_kept,
    writing_file_damaged,
    cannot_replace,
    link_not_followed,
    cost_file_too_large,
    console_input_ended,
    answer_refused,
    cannot_create,
    number_too_long,
    duplicate_entries,
    count, // not a message: how many there are
};

struct message_text {
    message id;
    // Placeholders are the manual page's words for them, in capitals between braces.
    std::string_view text;
    // What the run ends with; status_done for what the run goes on after.
    exit_status status;
};

constexpr message_text messages[] = {
    {message::file_not_found, "*** ERROR: File {NAME} not found.", status_file_unreadable},
    {message::reading_file, "*** ERROR: Reading file {NAME}.", status_file_unreadable},
    {message::invalid_unit, "*** ERROR: Invalid UNIT parameter in line {N}.", status_bad_unit},
    {message::invalid_date, "*** ERROR: Invalid DATE parameter in line {N}.", status_bad_date},
    {message::invalid_rate, "*** ERROR: Invalid RATE parameter(s) in line {N}.", status_bad_rate},
    {message::invalid_days, "*** ERROR: Invalid DAYS parameter in line {N}.", status_bad_days},
    {message::invalid_time, "*** ERROR: Invalid TIME parameter in line {N}.", status_bad_time},
    {message::too_many_entries, "*** ERROR: Too many entries in cost file.", status_table_full},
    {message::cost_file_is_data_file, "*** ERROR: Cost file {NAME} is a data file.",
     status_cannot_write},
    {message::opening_file, "*** ERROR: Opening file {NAME}.", status_cannot_write},
    {message::writing_file, "*** ERROR: Writing file {NAME}.", status_cannot_write},
    {message::writing_file_kept, "*** ERROR: Writing file {NAME} failed; the old file is kept.",
     status_cannot_write},
    {message::writing_file_damaged,
     "*** ERROR: Writing file {NAME} failed, and so did writing the old file back: it is damaged.",
     status_cannot_write},
    {message::cannot_replace, "*** ERROR: Cost file {NAME} cannot be replaced.",
     status_cannot_write},
    {message::link_not_followed, "*** ERROR: Link {NAME} is not followed.", status_cannot_write},
    {message::cost_file_too_large, "*** ERROR: Cost file {NAME} is too large.",
     status_cannot_write},
    {message::console_input_ended, "*** ERROR: Console input ended.", status_input_ended},
    {message::answer_refused, "*** ERROR: {QUESTION} \"{ANSWER}\" is not {WANTED}.",
     status_input_ended},
    {message::cannot_create, "*** ERROR: Cannot create {NAME}.", status_done},
    {message::number_too_long, "WARNING: Number too long in line {N}.", status_done},
    {message::duplicate_entries, "WARNING: Duplicate entries found No: {N} Day: {D} Time: {T}",
     status_done},
};

constexpr bool messages_listed_in_order() {
    for (std::size_t i = 0; i < std::size(messages); ++i)
        if (messages[i].id != static_cast<message>(i)) return false;
    return true;
}
static_assert(std::size(messages) == static_cast<std::size_t>(message::count),
              "every message has its row, and every row its message");
static_assert(messages_listed_in_order(), "the rows are in the order of the messages");

// Reports the message, a line on standard output with each placeholder replaced by the next
// value, and returns its status.
exit_status report(message m, std::initializer_list<std::string_view> values = {});

} // namespace costgen
