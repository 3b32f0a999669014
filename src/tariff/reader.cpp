#include "tariff/reader.hpp"

#include "dialogue/answers.hpp"
#include "messages/exit_status.hpp"
#include "messages/messages.hpp"
#include "platform/files.hpp"
#include "platform/io.hpp"
#include "tariff/entries.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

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

// A line is everything up to its line end (LF, CR LF, or CR alone, as DOS and old editors
// write it); only its first 255 bytes are looked at. A Ctrl-Z (0x1A) ends the file, as it ends
// DOS text (copy /a and old editors write one after the last line).
constexpr std::size_t line_limit = 255;
constexpr char end_of_text = '\x1a';

struct line_source {
    read_buffer<4096> file;
    cause error;                 // a read error, as opposed to the end of the file
    bool after_cr = false;       // the last line ended with a CR: an LF now is part of its line end
    bool ended = false;          // a Ctrl-Z was read: nothing after it is
    bool text_after_end = false; // and more than white space came after it
};

bool refill_source(line_source& src) {
    long n = refill(src.file);
    if (n < 0) src.error = last_failure();
    return n > 0;
}

// Reads the rest of a file after its Ctrl-Z, only to tell whether anything but white space,
// zero bytes and more Ctrl-Z's is there, which is then not read.
void look_past_the_end(line_source& src) {
    read_buffer<4096>& in = src.file;
    do {
        for (; !in.used_up(); ++in.pos) {
            char c = in.bytes[in.pos];
            if (c != '\0' && c != end_of_text && !is_space(c)) {
                src.text_after_end = true;
                return;
            }
        }
    } while (refill_source(src));
}

// Fills `line` with the next line, without its line end. A last line without a line end
// counts like any other. Returns false at the end of the file (or its Ctrl-Z) or on a read
// error. A zero byte ends the line's text; `cut` says whether anything but white space and
// zero bytes followed it there.
bool next_line(line_source& src, fixed_text<line_limit + 1>& line, bool& cut) {
    read_buffer<4096>& in = src.file;
    std::size_t used = 0;
    bool any = false;
    cut = false;
    while (!src.ended) {
        if (in.used_up() && !refill_source(src)) break;
        if (src.after_cr) {
            src.after_cr = false;
            if (in.bytes[in.pos] == '\n') {
                ++in.pos;
                continue;
            }
        }
        any = true;
        const char* start = in.bytes.data() + in.pos;
        const char* end = in.bytes.data() + in.len;
        const char* stop = std::find_if(
            start, end, [](char c) { return c == '\n' || c == '\r' || c == end_of_text; });
        auto take = static_cast<std::size_t>(stop - start);
        std::size_t keep = std::min(take, line_limit - used);
        std::memcpy(line.bytes.data() + used, start, keep);
        used += keep;
        in.pos += take;
        if (stop == end) continue;
        ++in.pos;
        if (*stop == '\r') src.after_cr = true;
        if (*stop == end_of_text) {
            src.ended = true;
            look_past_the_end(src);
        }
        break;
    }
    line.bytes[used] = '\0';
    std::string_view kept(line.bytes.data(), used);
    std::size_t zero = kept.find('\0');
    cut = zero != std::string_view::npos &&
          std::any_of(kept.begin() + static_cast<std::ptrdiff_t>(zero), kept.end(),
                      [](char c) { return c != '\0' && !is_space(c); });
    return any && !failed(src.error);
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

// A line number as text, for a message.
struct line_text {
    char digits[24];
    std::string_view view;
    explicit line_text(line_count n)
        : view(digits, static_cast<std::size_t>(std::snprintf(digits, sizeof digits, "%lld", n))) {}
};

void read_number_line(std::string_view line, line_count line_number, int holiday_flag) {
    // The line starts with a digit or "ALL", so its first word is the number.
    std::string_view number;
    tokens{line}.next(number);
    if (number.size() > cost_entry::number_capacity) {
        // Cut to 12 columns it would charge other numbers than the ones meant.
        report(message::number_too_long, {line_text(line_number).view});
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

// The readers of the keyword lines: each takes the words after the keyword, and is false
// when they are an invalid parameter.
bool read_date_line(tokens words) {
    std::size_t count = 0;
    std::string_view token;
    while (count < date_list.size() && words.next(token)) {
        if (!is_digit(token[0])) continue;
        if (token.size() != 4) return false;
        char date[8] = "DT:";
        std::memcpy(date + 3, token.data(), 4);
        date_list[count++].assign(std::string_view(date, 7));
    }
    for (; count < date_list.size(); ++count)
        date_list[count].clear();
    return true;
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

bool read_unit_line(tokens words) {
    std::string_view value;
    if (!words.next(value)) {
        unit_value = 0;
        return true;
    }
    if (out_of_range(value)) return false;
    unit_value = decimal_value(value);
    return true;
}

// Only the periods in force are checked: the words after the first one of value 0 may be a
// comment ("Sekunden", "-5%").
bool read_rate_line(tokens words) {
    std::string_view token;
    bool in_force = true;
    for (auto& slot : rate_set) {
        bool given = words.next(token);
        if (given && in_force && out_of_range(token)) return false;
        slot.rate = given ? decimal_value(token) : 0;
        in_force = in_force && slot.rate != 0;
    }
    return rate_set[0].rate != 0;
}

// DAYS and TIME: one word per period in force; when the words run out, the next period
// gets an empty text and the rest keep theirs.
template <std::size_t N> bool read_period_texts(tokens words, fixed_text<N> rate_slot::*field) {
    std::string_view token;
    for (auto& slot : rate_set) {
        if (slot.rate == 0) break;
        if (!words.next(token)) {
            (slot.*field).clear();
            break;
        }
        if (token.size() > N - 1) return false;
        (slot.*field).assign(token);
    }
    return true;
}

bool read_days_line(tokens words) { return read_period_texts(words, &rate_slot::days); }
bool read_time_line(tokens words) { return read_period_texts(words, &rate_slot::time); }

// The keyword lines, as the manual page and the sample data file list them: a line is known
// by its first four characters alone ("RATES" is a RATE line), and its words after the first
// are read by the keyword's reader. An invalid parameter ends the reading with the keyword's
// own error (declared with the other messages, with its status).
struct keyword_line {
    std::string_view keyword;
    bool (*read)(tokens words);
    message error; // the line's number is {N}
};
constexpr keyword_line keyword_lines[] = {
    {"UNIT", read_unit_line, message::invalid_unit},
    {"DATE", read_date_line, message::invalid_date},
    {"RATE", read_rate_line, message::invalid_rate},
    {"DAYS", read_days_line, message::invalid_days},
    {"TIME", read_time_line, message::invalid_time},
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
        if (k.read(words)) return status_done;
        return report(k.error, {line_text(line_number).view});
    }
    return status_done; // anything else is a comment
}

constexpr auto keyword_names = column_of(keyword_lines, &keyword_line::keyword);

} // namespace

std::span<const std::string_view> data_file_keywords() { return keyword_names; }

exit_status read_data_file(int holiday_flag, const char* path, reason if_missing) {
    for (auto& slot : rate_set)
        slot.rate = 0;

    // Only a regular file is read: a FIFO would block the open, a device or a socket would
    // never end or not open at all.
    line_source src;
    cause why;
    switch (open_regular_file(path, src.file.fd, why)) {
    case open_result::opened: break;
    case open_result::not_found:
        if (why.kind == fault::not_found && if_missing != reason::system) why = because(if_missing);
        return report(message::file_not_found, {path}, why);
    case open_result::unreadable: return report(message::reading_file, {path}, why);
    }
    exit_status status = status_done;
    line_count line_number = 0;
    fixed_text<line_limit + 1> line;
    bool cut = false;
    while (status == status_done && next_line(src, line, cut)) {
        // The rest of such a line, or of such a file, is never read: said, since its tariffs
        // would be missing.
        if (cut) report(message::zero_byte, {line_text(line_number + 1).view});
        if (src.ended && src.text_after_end) {
            report(message::end_of_text, {line_text(line_number + 1).view});
            src.text_after_end = false;
        }
        status = read_line(line.view(), ++line_number, holiday_flag);
    }
    close_descriptor(src.file.fd);

    if (failed(src.error)) {
        // Not to be taken for a short file: the tariff would be silently incomplete.
        return report(message::reading_file, {path}, src.error);
    }
    if (entry_count >= entry_capacity) return report(message::too_many_entries);
    return status;
}

} // namespace costgen
