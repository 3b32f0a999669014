// How a run ends: the exit statuses, declared once, each with what it means as the manual
// page's EXIT STATUS lists it. A signal ends a run by that signal instead (a shell shows 128
// plus its number).
#pragma once

#include <iterator>
#include <string_view>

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
};

struct exit_status_meaning {
    exit_status status;
    std::string_view meaning;
};

constexpr exit_status_meaning exit_statuses[] = {
    {status_done, "the cost file was written: \"Done.\""},
    {status_file_unreadable, "a tariff data file cannot be found or read"},
    {status_bad_date, "invalid DATE parameter"},
    {status_bad_rate, "invalid RATE parameter(s)"},
    {status_bad_days, "invalid DAYS parameter"},
    {status_bad_time, "invalid TIME parameter"},
    {status_table_full, "too many entries in the cost file"},
    // Also what creating a local data file returns when it fails, which the run reports but
    // does not end with.
    {status_cannot_write, "the cost file cannot be opened or written, or is a data file"},
    {status_input_ended, "the keys ended before the dialogue did, or keys from a file gave an "
                         "answer that would have to be asked again"},
    {status_bad_unit, "invalid UNIT parameter"},
};

// Every status has its meaning, in the order of their values.
constexpr bool statuses_listed_in_order() {
    for (std::size_t i = 0; i < std::size(exit_statuses); ++i)
        if (exit_statuses[i].status != static_cast<int>(i)) return false;
    return std::size(exit_statuses) == status_bad_unit + 1;
}
static_assert(statuses_listed_in_order());

} // namespace costgen
