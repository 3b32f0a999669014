// How a run ends: the exit statuses, as the manual page's EXIT STATUS lists them. A signal
// ends a run by that signal instead (a shell shows 128 plus its number).
#pragma once

namespace costgen {

constexpr int status_done = 0;            // the cost file was written: "Done."
constexpr int status_file_unreadable = 1; // a tariff data file cannot be found or read
constexpr int status_bad_date = 2;        // invalid DATE parameter
constexpr int status_bad_rate = 3;        // invalid RATE parameter(s)
constexpr int status_bad_days = 4;        // invalid DAYS parameter
constexpr int status_bad_time = 5;        // invalid TIME parameter
constexpr int status_table_full = 6;      // too many entries in the cost file
// The cost file cannot be opened or written; also what creating a local data file returns
// when it fails, which the run reports but does not end with.
constexpr int status_cannot_write = 7;
// The keys ended before the dialogue did, or keys from a file gave an answer that would
// have to be asked again.
constexpr int status_input_ended = 8;
constexpr int status_bad_unit = 9; // invalid UNIT parameter

} // namespace costgen
