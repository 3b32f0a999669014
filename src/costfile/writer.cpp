#include "costfile/writer.hpp"

#include "common/answers.hpp"
#include "common/exit_status.hpp"
#include "common/file_writer.hpp"
#include "common/version.hpp"
#include "tariff/entries.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace costgen {

namespace {

// Lines 4 to 6 say what the program is; each is centred under line 1, like lines 1 and 2.
constexpr std::string_view header_top[] = {
    "%                             DORVANTIX Cost File",
    "%               created by the German cost file generator v" COSTGEN_VERSION,
    "%                                 Velmtorp",
    "%                        Free to use, copy and pass on",
    "%                           Manual page: man costgen",
    "%                            Generator version " COSTGEN_VERSION,
    "%",
};

constexpr std::string_view header_bottom[] = {
    "%",
    "%Remarks: Enter the name of this file at the Cost File 1 input field in the",
    "%         Cost Management menu.",
    "%         Enter the current unit price (23) at the Pay By Period input field",
    "%         in the same menu.",
    "%",
    "%",
    "%",
    "%            Days/DT Time-period Units/  Add",
    "%   Number   MTWTFSS Start-Stop  seconds Start",
    // The rule is code page 437's single horizontal line, byte 0xC4.
    "%\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4| |\xC4\xC4\xC4\xC4\xC4| |"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4| |\xC4\xC4\xC4\xC4| |\xC4\xC4\xC4\xC4|",
};

// The columns of an entry line, "%-12s %-7s %-11s %-6s %-6s": number, days, time, seconds per
// unit and the amount added, each left-justified and filled with spaces, one space between.
constexpr std::size_t column_widths[] = {12, 7, 11, 6, 6};

void write_entry(file_writer& out, const cost_entry& e) {
    const std::string_view fields[] = {e.number, e.days, e.time, e.units, e.add};
    char line[64];
    std::size_t end = 0;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (i > 0) line[end++] = ' ';
        std::size_t n = std::min(fields[i].size(), column_widths[i]); // the texts fit anyway
        std::memcpy(line + end, fields[i].data(), n);
        std::memset(line + end + n, ' ', column_widths[i] - n);
        end += column_widths[i];
    }
    line[end++] = '\r';
    line[end++] = '\n';
    write_text(out, std::string_view(line, end));
}

void write_header(file_writer& out) {
    for (std::string_view line : header_top)
        write_line(out, line);
    write_text(out, "%Region:    ");
    write_line(out, answers().town_name);
    write_text(out, "%Area code: ");
    write_line(out, answers().town_area_code);
    for (std::string_view line : header_bottom)
        write_line(out, line);
}

exit_status opening_failed(const char* path) {
    std::printf("*** ERROR: Opening file %s.\n", path);
    return status_cannot_write;
}

} // namespace

exit_status write_cost_file(const char* path) {
    // The cost file is replaced only when its successor is complete, so a failed or killed
    // run leaves the old file exactly as it was (see hold_file for links, FIFOs, devices and
    // folders that take no new file).
    file_writer out;
    if (!hold_file(out, path, hold_mode::replace)) return opening_failed(path);

    std::printf("Writing %s . . .\n", path);
    write_header(out);
    for (int i = 0; i < entry_count; ++i)
        write_entry(out, entry_table[static_cast<std::size_t>(i)]);

    switch (commit_file(out)) {
    case commit_result::written: return status_done;
    case commit_result::too_large:
        std::printf("*** ERROR: Cost file %s is too large.\n", path);
        return status_cannot_write;
    case commit_result::failed: break;
    }
    std::printf("*** ERROR: Writing file %s.\n", path);
    return status_cannot_write;
}

} // namespace costgen
