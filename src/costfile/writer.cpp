#include "costfile/writer.hpp"

#include "dialogue/answers.hpp"
#include "messages/exit_status.hpp"
#include "messages/messages.hpp"
#include "messages/version.hpp"
#include "platform/file_writer.hpp"
#include "platform/files.hpp"
#include "tariff/entries.hpp"

#include <array>
#include <cstdio>
#include <string_view>

namespace costgen {

namespace {

// Lines 4 to 6 say what the program is; each is centred under line 1, like lines 1 and 2.
constexpr std::string_view header_top[] = {
    "%                             DORVANTIX Cost File",
    "%               created by the German cost file generator v" COSTGEN_VERSION,
    "%                                 Velmtorp",
    "%                        Free to use, copy and pass on",
    "%                 Manual: man costgen (MANUAL.TXT on Windows)",
    "%                            Generator version " COSTGEN_VERSION,
    "%",
};

constexpr std::string_view header_remarks[] = {
    "%",
    "%Remarks: Enter the name of this file at the Cost File 1 input field in the",
    "%         Cost Management menu.",
    "%         Enter the current unit price (23) at the Pay By Period input field",
    "%         in the same menu.",
    "%",
    "%",
    "%",
};

// The columns of an entry line, left to right: each text left-justified in its width and
// filled with spaces, one space between columns. The header's last three lines are made from
// them too: two rows of captions, each at its column's start (one may run on into the space
// after its column), and a rule that spans each column between bars. The comment mark that
// begins those three lines takes the first place of the first column.
// clang-format off
constexpr cost_column cost_columns[] = {
    {12, "Number",        {"",            "    Number"}},
    {7,  "Days/DT",       {"Days/DT",     "MTWTFSS"}},
    {11, "Time-period",   {"Time-period", "Start-Stop"}},
    {6,  "Units/seconds", {"Units/",      "seconds"}},
    {6,  "Add",           {" Add",        " Start"}},
};
// clang-format on
constexpr std::size_t column_count = std::size(cost_columns);
constexpr std::size_t caption_rows = std::size(cost_columns[0].captions);

constexpr std::size_t column_start(std::size_t column) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < column; ++i)
        start += cost_columns[i].width + 1;
    return start;
}
constexpr std::size_t line_width = column_start(column_count) - 1;

// Room for a line and its CR LF; every column holds its two bars, every caption ends inside
// the line, and every entry text fits its column.
using line_buffer = std::array<char, line_width + 2>;
constexpr bool columns_fit() {
    for (std::size_t i = 0; i < column_count; ++i)
        for (std::string_view caption : cost_columns[i].captions)
            if (cost_columns[i].width < 2 || caption.size() > cost_columns[i].width + 1 ||
                column_start(i) + caption.size() > line_width)
                return false;
    return true;
}
static_assert(columns_fit());
static_assert(cost_columns[0].width >= cost_entry::number_capacity &&
              cost_columns[1].width >= decltype(cost_entry::days)::capacity() &&
              cost_columns[2].width >= decltype(cost_entry::time)::capacity() &&
              cost_columns[3].width >= decltype(cost_entry::units)::capacity() &&
              cost_columns[4].width >= decltype(cost_entry::add)::capacity());

// The cells placed at their columns' starts in a line of spaces, CR LF after the last column.
std::string_view make_line(line_buffer& line, const std::string_view (&cells)[column_count]) {
    line.fill(' ');
    for (std::size_t i = 0; i < column_count; ++i)
        cells[i].copy(line.data() + column_start(i), cells[i].size());
    line[line_width] = '\r';
    line[line_width + 1] = '\n';
    return std::string_view(line.data(), line.size());
}

// A header line made from the columns: the comment mark first, no spaces at the end.
void write_made_header_line(file_writer& out, const std::string_view (&cells)[column_count]) {
    line_buffer line;
    std::string_view made = make_line(line, cells);
    line[0] = '%';
    made.remove_suffix(2);
    write_line(out, made.substr(0, made.find_last_not_of(' ') + 1));
}

void write_column_header(file_writer& out) {
    for (std::size_t row = 0; row < caption_rows; ++row) {
        std::string_view cells[column_count];
        for (std::size_t i = 0; i < column_count; ++i)
            cells[i] = cost_columns[i].captions[row];
        write_made_header_line(out, cells);
    }
    // The rule is code page 437's single horizontal line, byte 0xC4, between bars.
    std::array<char, line_width> rules;
    rules.fill('\xC4');
    std::string_view cells[column_count];
    for (std::size_t i = 0; i < column_count; ++i) {
        char* cell = rules.data() + column_start(i);
        std::size_t width = cost_columns[i].width;
        cell[0] = cell[width - 1] = '|';
        cells[i] = std::string_view(cell, width);
    }
    write_made_header_line(out, cells);
}

void write_entry(file_writer& out, const cost_entry& e) {
    line_buffer line;
    write_text(out, make_line(line, {e.number, e.days, e.time, e.units, e.add}));
}

void write_header(file_writer& out) {
    for (std::string_view line : header_top)
        write_line(out, line);
    write_text(out, "%Region:    ");
    write_line(out, answers().town_name);
    write_text(out, "%Area code: ");
    write_line(out, answers().town_area_code);
    for (std::string_view line : header_remarks)
        write_line(out, line);
    write_column_header(out);
}

} // namespace

std::span<const cost_column> cost_file_columns() { return cost_columns; }

// Counted in what write_header writes, so that no count by hand can go stale.
std::size_t cost_file_header_lines() {
    file_writer header;
    write_header(header);
    std::string_view written(header.bytes.data(), header.used);
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = written.find(line_end, at)) != std::string_view::npos;
         at += line_end.size())
        ++lines;
    return lines;
}

namespace {

// A wait is said before it begins, flushed at once, so that a log of standard output shows it
// too.
void say_waiting(wait_for what, std::string_view name) {
    report(what == wait_for::turn ? message::waiting_for_lock : message::waiting_for_reader,
           {name});
    (void)std::fflush(stdout);
}

// A file that was not taken for writing, as the writer said why: at the first hold, or at a
// start-over on the file the name holds by the time this run may write.
exit_status refused(refusal how, const char* path, const file_writer& out) {
    switch (how) {
    case refusal::none: break;
    case refusal::cannot_open: break;
    case refusal::cannot_replace: return report(message::cannot_replace, {path}, out.why);
    case refusal::link_not_followed:
        return report(message::link_not_followed, {out.final_path}, out.why);
    case refusal::protected_file: return report(message::cost_file_is_data_file, {path}, out.why);
    }
    return report(message::opening_file, {path}, out.why);
}

} // namespace

exit_status write_cost_file(const char* path, const char* default_path, const char* local_path) {
    // The cost file is replaced only when its successor is complete, so a failed or killed
    // run leaves the old file exactly as it was (see hold_file for links, FIFOs, devices and
    // folders that take no new file). The data files are never written, whatever the name
    // comes to stand for meanwhile.
    file_writer out;
    out.waiting = say_waiting;
    protect_file(out, 0, default_path, reason::default_data_file);
    protect_file(out, 1, local_path, reason::local_data_file);
    if (refusal how = hold_file(out, path, hold_mode::replace); how != refusal::none)
        return refused(how, path, out);

    std::printf("Writing %s . . .\n", path);
    write_header(out);
    for (int i = 0; i < entry_count; ++i)
        write_entry(out, entry_table[static_cast<std::size_t>(i)]);

    switch (commit_file(out)) {
    case commit_result::written:
        warn_if_dos_cannot_open(path, name_start(path));
        return status_done;
    case commit_result::too_large: return report(message::cost_file_too_large, {path}, out.why);
    case commit_result::failed: return report(message::writing_file, {path}, out.why);
    case commit_result::kept: return report(message::writing_file_kept, {path}, out.why);
    case commit_result::damaged: return report(message::writing_file_damaged, {path}, out.why);
    case commit_result::refused: return refused(out.refused, path, out);
    }
    return report(message::writing_file, {path}, out.why);
}

} // namespace costgen
