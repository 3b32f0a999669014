#include "tariff/reader.hpp"

#include "common/answers.hpp"
#include "common/exit_status.hpp"
#include "common/read_buffer.hpp"
#include "tariff/entries.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace costgen {

std::array<rate_slot, 10> rate_set;
std::array<fixed_text<8>, 20> date_list;
std::int16_t unit_value; // set when a run starts

void reset_tariff_state() {
    rate_set = {};
    date_list = {};
    unit_value = 23;
}

namespace {

// A line is everything up to its line feed; only its first 255 bytes are looked at.
constexpr std::size_t line_limit = 255;

struct line_source {
    read_buffer<4096> file;
    bool failed = false; // a read error, as opposed to the end of the file
};

// Fills `line` with the next line, without its line feed. A last line without a line feed
// counts like any other. Returns false at the end of the file or on a read error.
bool next_line(line_source& src, fixed_text<line_limit + 1>& line) {
    read_buffer<4096>& in = src.file;
    std::size_t used = 0;
    bool any = false;
    for (;;) {
        if (in.used_up()) {
            ssize_t n = refill(in);
            if (n < 0) src.failed = true;
            if (n <= 0) break;
        }
        any = true;
        const char* start = in.bytes.data() + in.pos;
        std::size_t avail = in.len - in.pos;
        const void* lf = std::memchr(start, '\n', avail);
        std::size_t take =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : avail;
        std::size_t keep = std::min(take, line_limit - used);
        std::memcpy(line.bytes.data() + used, start, keep);
        used += keep;
        in.pos += take;
        if (lf) {
            ++in.pos;
            break;
        }
    }
    line.bytes[used] = '\0'; // a zero byte inside the line ends it just as well
    return any && !src.failed;
}

// The white-space separated words of a line, one after the other.
struct tokens {
    std::string_view rest;
    bool next(std::string_view& token) {
        std::size_t i = 0;
        while (i < rest.size() && is_space(rest[i]))
            ++i;
        if (i == rest.size()) return false;
        std::size_t j = i;
        while (j < rest.size() && !is_space(rest[j]))
            ++j;
        token = rest.substr(i, j - i);
        rest.remove_prefix(j);
        return true;
    }
};

// How many tariff periods are in force: the slots up to the first without a rate.
std::size_t periods_in_force() {
    std::size_t n = 0;
    while (n < rate_set.size() && rate_set[n].rate != 0)
        ++n;
    return n;
}

// Lines are counted in 64 bits: no file is long enough to wrap the count.
using line_count = long long;

exit_status error_in_line(const char* what, line_count line_number, exit_status status) {
    std::printf("*** ERROR: Invalid %s in line %lld.\n", what, line_number);
    return status;
}

void read_number_line(std::string_view line, line_count line_number, int holiday_flag) {
    // The line starts with a digit or "ALL", so its first word is the number.
    std::string_view number;
    tokens{line}.next(number);
    if (number.size() > cost_entry::number_capacity) {
        // Cut to 12 columns it would charge other numbers than the ones meant.
        std::printf("WARNING: Number too long in line %lld.\n", line_number);
        return;
    }
    std::size_t periods = periods_in_force();
    for (std::size_t i = 0; i < periods; ++i) {
        const rate_slot& slot = rate_set[i];
        if (add_entry(number, slot.days, slot.time, slot.rate, unit_value) ==
            entry_result::table_full)
            break;
    }
    // Holidays cost what the first period costs, so only a tariff with more than one period
    // needs them, and only hosts from version 1.10 on know date entries.
    if (holiday_flag != 1 || answers().host_version < 110 || periods < 2) return;
    for (const auto& date : date_list) {
        if (date.empty()) break;
        if (add_entry(number, date, "00:00-24:00", rate_set[0].rate, unit_value) ==
            entry_result::table_full)
            break;
    }
}

exit_status read_date_line(tokens words, line_count line_number) {
    std::size_t count = 0;
    std::string_view token;
    while (count < date_list.size() && words.next(token)) {
        if (!is_digit(token[0])) continue;
        if (token.size() != 4) return error_in_line("DATE parameter", line_number, status_bad_date);
        char date[8] = "DT:";
        std::memcpy(date + 3, token.data(), 4);
        date_list[count++].assign(std::string_view(date, 7));
    }
    for (; count < date_list.size(); ++count)
        date_list[count].clear();
    return status_done;
}

// A rate or unit below 0 or above 32767 cannot be meant: in 16 bits it would wrap into the
// cost file as some other number. Words that are no number stay 0.
bool out_of_range(std::string_view token) {
    decimal_parts d = decimal_parts_of(token);
    long value = 0;
    for (char c : d.digits)
        if ((value = value * 10 + (c - '0')) > 32767) return true;
    return d.negative && value > 0;
}

exit_status read_unit_line(tokens words, line_count line_number) {
    std::string_view value;
    if (!words.next(value)) {
        unit_value = 0;
    } else if (out_of_range(value)) {
        return error_in_line("UNIT parameter", line_number, status_bad_unit);
    } else {
        unit_value = decimal_value(value);
    }
    return status_done;
}

// Only the periods in force are checked: the words after the first one of value 0 may be a
// comment ("Sekunden", "-5%").
exit_status read_rate_line(tokens words, line_count line_number) {
    std::string_view token;
    bool in_force = true;
    for (auto& slot : rate_set) {
        bool given = words.next(token);
        if (given && in_force && out_of_range(token))
            return error_in_line("RATE parameter(s)", line_number, status_bad_rate);
        slot.rate = given ? decimal_value(token) : 0;
        in_force = in_force && slot.rate != 0;
    }
    if (rate_set[0].rate == 0)
        return error_in_line("RATE parameter(s)", line_number, status_bad_rate);
    return status_done;
}

// DAYS and TIME: one word per period in force; when the words run out, the next period
// gets an empty text and the rest keep theirs.
template <std::size_t N>
exit_status read_period_texts(tokens words, fixed_text<N> rate_slot::*field, const char* what,
                              line_count line_number, exit_status status) {
    std::string_view token;
    for (auto& slot : rate_set) {
        if (slot.rate == 0) break;
        if (!words.next(token)) {
            (slot.*field).clear();
            break;
        }
        if (token.size() > N - 1) return error_in_line(what, line_number, status);
        (slot.*field).assign(token);
    }
    return status_done;
}

exit_status read_days_line(tokens words, line_count line_number) {
    return read_period_texts(words, &rate_slot::days, "DAYS parameter", line_number,
                             status_bad_days);
}

exit_status read_time_line(tokens words, line_count line_number) {
    return read_period_texts(words, &rate_slot::time, "TIME parameter", line_number,
                             status_bad_time);
}

// The keyword lines, as the manual page and the sample data file list them: a line is known
// by its first four characters alone ("RATES" is a RATE line), and its words after the first
// are read by the keyword's reader.
struct keyword_line {
    std::string_view keyword;
    exit_status (*read)(tokens words, line_count line_number);
};
constexpr keyword_line keyword_lines[] = {
    {"UNIT", read_unit_line}, {"DATE", read_date_line}, {"RATE", read_rate_line},
    {"DAYS", read_days_line}, {"TIME", read_time_line},
};

exit_status read_line(std::string_view line, line_count line_number, int holiday_flag) {
    if (line.empty()) return status_done;
    if (is_digit(line[0]) || line.starts_with("ALL")) {
        read_number_line(line, line_number, holiday_flag);
        return status_done;
    }
    for (const keyword_line& k : keyword_lines) {
        if (!line.starts_with(k.keyword)) continue;
        tokens words{line};
        std::string_view keyword;
        words.next(keyword); // the keyword and anything joined to it
        return k.read(words, line_number);
    }
    return status_done; // anything else is a comment
}

constexpr auto keyword_names = column_of(keyword_lines, &keyword_line::keyword);

} // namespace

std::span<const std::string_view> data_file_keywords() { return keyword_names; }

exit_status read_data_file(int holiday_flag, const char* path) {
    for (auto& slot : rate_set)
        slot.rate = 0;

    // Only a regular file is read: a FIFO would block the open, a device or a socket would
    // never end or not open at all. Opening does not wait, and what was opened is checked.
    line_source src;
    src.file.fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (src.file.fd < 0 && (stat(path, &st) != 0 || S_ISREG(st.st_mode))) {
        std::printf("*** ERROR: File %s not found.\n", path);
        return status_file_unreadable;
    }
    if (src.file.fd < 0 || fstat(src.file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (src.file.fd >= 0) (void)close(src.file.fd);
        std::printf("*** ERROR: Reading file %s.\n", path);
        return status_file_unreadable;
    }
    exit_status status = status_done;
    line_count line_number = 0;
    fixed_text<line_limit + 1> line;
    while (status == status_done && next_line(src, line))
        status = read_line(line.view(), ++line_number, holiday_flag);
    (void)close(src.file.fd);

    if (src.failed) {
        // Not to be taken for a short file: the tariff would be silently incomplete.
        std::printf("*** ERROR: Reading file %s.\n", path);
        return status_file_unreadable;
    }
    if (entry_count >= entry_capacity) {
        std::printf("*** ERROR: Too many entries in cost file.\n");
        status = status_table_full;
    }
    return status;
}

} // namespace costgen
