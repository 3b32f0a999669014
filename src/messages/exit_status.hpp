// How a run ends: the exit statuses, in the order of their values. A signal ends a run by that
// signal instead (a shell shows 128 plus its number). What each status reports is declared
// with its messages (messages/messages.hpp, and a data file keyword's in tariff/reader.cpp).
#pragma once

namespace costgen {

enum exit_status : int {
    status_done,
    status_file_unreadable,
    status_bad_date,
    status_bad_rate,
    status_bad_days,
    status_bad_time,
    status_table_full,
    status_cannot_write,
    status_input_ended,
    status_bad_unit,
    exit_status_count, // not a status: how many there are
};

} // namespace costgen
