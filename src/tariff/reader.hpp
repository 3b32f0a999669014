// The reader of tariff data files.
#pragma once

#include "messages/exit_status.hpp"
#include "messages/messages.hpp"
#include "text/text.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace costgen {

// One tariff period: its seconds per unit (0 = no period), its weekdays and its time.
struct rate_slot {
    std::int16_t rate = 0;
    fixed_text<8> days;
    fixed_text<12> time;
};

// The tariff in force, process-wide. The rates are cleared at the start
// of every file; the days and times, the holiday list and the unit value carry over from one
// file to the next.
extern std::array<rate_slot, 10> rate_set;
extern std::array<fixed_text<8>, 20> date_list; // "DT:" and a date; ends at an empty slot
extern std::int16_t unit_value;

// The tariff as a run starts with it: no periods, no holidays, unit value 23.
void reset_tariff_state();

// The keywords of the data file format, in the order the manual page lists them.
std::span<const std::string_view> data_file_keywords();

// Reads one tariff data file into the entry table; holiday_flag 1 adds holiday date entries.
// Returns 0, or the status of the first error after writing its message; a file that does not
// exist is reported with `if_missing` (the system's words by default).
exit_status read_data_file(int holiday_flag, const char* path, reason if_missing = reason::system);

} // namespace costgen
