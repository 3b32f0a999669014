// The errors, warnings and wait notices the program reports on standard output, declared once:
// their texts as the manual page gives them and the status each error ends the run with. A
// message without its row, or a row without its message, does not compile.
#pragma once

#include "messages/cause.hpp"
#include "messages/exit_status.hpp"
#include "text/text.hpp"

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
    answer_refused_cut,
    cannot_create,
    number_too_long,
    zero_byte,
    end_of_text,
    dos_name,
    duplicate_entries,
    waiting_for_lock,
    waiting_for_reader,
    count, // not a message: how many there are
};

struct message_text {
    message id;
    std::string_view name; // the tests' name for it
    // Placeholders are the manual page's words for them, in capitals between braces.
    std::string_view text;
    // What the run ends with; status_done for what the run goes on after.
    exit_status status;
};

constexpr message_text messages[] = {
    {message::file_not_found, "file_not_found", "*** ERROR: File {NAME} not found.",
     status_file_unreadable},
    {message::reading_file, "reading_file", "*** ERROR: Reading file {NAME}.",
     status_file_unreadable},
    {message::invalid_unit, "invalid_unit", "*** ERROR: Invalid UNIT parameter in line {N}.",
     status_bad_unit},
    {message::invalid_date, "invalid_date", "*** ERROR: Invalid DATE parameter in line {N}.",
     status_bad_date},
    {message::invalid_rate, "invalid_rate", "*** ERROR: Invalid RATE parameter(s) in line {N}.",
     status_bad_rate},
    {message::invalid_days, "invalid_days", "*** ERROR: Invalid DAYS parameter in line {N}.",
     status_bad_days},
    {message::invalid_time, "invalid_time", "*** ERROR: Invalid TIME parameter in line {N}.",
     status_bad_time},
    {message::too_many_entries, "too_many_entries", "*** ERROR: Too many entries in cost file.",
     status_table_full},
    {message::cost_file_is_data_file, "cost_file_is_data_file",
     "*** ERROR: Cost file {NAME} is a data file.", status_cannot_write},
    {message::opening_file, "opening_file", "*** ERROR: Opening file {NAME}.", status_cannot_write},
    {message::writing_file, "writing_file", "*** ERROR: Writing file {NAME}.", status_cannot_write},
    {message::writing_file_kept, "writing_file_kept",
     "*** ERROR: Writing file {NAME} failed; the old file is kept.", status_cannot_write},
    {message::writing_file_damaged, "writing_file_damaged",
     "*** ERROR: Writing file {NAME} failed, and so did writing the old file back: it is damaged.",
     status_cannot_write},
    {message::cannot_replace, "cannot_replace", "*** ERROR: Cost file {NAME} cannot be replaced.",
     status_cannot_write},
    {message::link_not_followed, "link_not_followed", "*** ERROR: Link {NAME} is not followed.",
     status_cannot_write},
    {message::cost_file_too_large, "cost_file_too_large",
     "*** ERROR: Cost file {NAME} is too large.", status_cannot_write},
    {message::console_input_ended, "console_input_ended", "*** ERROR: Console input ended.",
     status_input_ended},
    {message::answer_refused, "answer_refused",
     "*** ERROR: {QUESTION} \"{ANSWER}\" is not {WANTED}.", status_input_ended},
    {message::answer_refused_cut, "answer_refused_cut",
     "*** ERROR: {QUESTION} \"{ANSWER}\"... is not {WANTED}.", status_input_ended},
    {message::cannot_create, "cannot_create", "*** ERROR: Cannot create {NAME}.", status_done},
    {message::number_too_long, "number_too_long", "WARNING: Number too long in line {N}.",
     status_done},
    {message::zero_byte, "zero_byte", "WARNING: Zero byte in line {N}.", status_done},
    {message::end_of_text, "end_of_text", "WARNING: Ctrl-Z in line {N} ends the file.",
     status_done},
    {message::dos_name, "dos_name", "WARNING: A DOS program cannot open {NAME}: {WHY}.",
     status_done},
    {message::duplicate_entries, "duplicate_entries",
     "WARNING: Duplicate entries found No: {N} Day: {D} Time: {T}", status_done},
    {message::waiting_for_lock, "waiting_for_lock",
     "Waiting for another run to finish writing {NAME} (Ctrl-C stops the wait) . . .", status_done},
    {message::waiting_for_reader, "waiting_for_reader",
     "Waiting for a reader of {NAME} (Ctrl-C stops the wait) . . .", status_done},
};

static_assert(one_row_each(messages), "every message has its row, in order, and only those");

struct reason_text {
    reason id;
    std::string_view name; // the tests' name for it
    std::string_view text;
};

constexpr reason_text reasons[] = {
    {reason::system, "system", ""},
    {reason::is_folder, "is_folder", "it is a folder"},
    {reason::is_fifo, "is_fifo", "it is a FIFO"},
    {reason::is_character_device, "is_character_device", "it is a character device"},
    {reason::is_block_device, "is_block_device", "it is a block device"},
    {reason::is_socket, "is_socket", "it is a socket"},
    {reason::old_file_too_large, "old_file_too_large",
     "the old file is larger than 64 KiB, so it could not be written back"},
    {reason::over_size_limit, "over_size_limit", "the new file is larger than the file size limit"},
    {reason::old_file_unreadable, "old_file_unreadable",
     "the old file cannot be read, so it could not be written back"},
    {reason::another_users_file, "another_users_file",
     "it is another user's file in a sticky folder, and you may neither replace nor write it"},
    {reason::shared_link, "shared_link",
     "it belongs to neither you nor the folder's owner, in a sticky folder all may write to"},
    {reason::new_file_too_large, "new_file_too_large", "the new file is larger than 64 KiB"},
    {reason::default_data_file, "default_data_file", "it is the default data file"},
    {reason::local_data_file, "local_data_file", "it is the local data file"},
    {reason::kept_being_replaced, "kept_being_replaced", "other runs kept replacing it"},
    {reason::home_folder, "home_folder",
     "No such file or directory (~ names a folder here, not your home folder)"},
    {reason::not_here_nor_installed, "not_here_nor_installed",
     "No such file or directory, here or in " COSTGEN_DATADIR},
};

static_assert(one_row_each(reasons), "every reason has its row, in order, and only those");

// DORVANTIX is a DOS program: a file it could not open by the name just written (its last part
// from `name_start` on) is said, with why, so that the user renames it.
void warn_if_dos_cannot_open(std::string_view path, std::size_t name_start);

// Reports the message, a line on standard output with each placeholder replaced by the next
// value, and returns its status.
exit_status report(message m, std::initializer_list<std::string_view> values = {});
// The same for an error about a file, followed by its cause's line. The file's name is the
// first value.
exit_status report(message m, std::initializer_list<std::string_view> values, cause c);

} // namespace costgen
