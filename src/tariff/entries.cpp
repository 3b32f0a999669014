#include "tariff/entries.hpp"

#include "messages/messages.hpp"
#include "tariff/entry_sort.hpp"

#include <cstring>
#include <span>

namespace costgen {

std::array<cost_entry, entry_capacity> entry_table;
std::int16_t entry_count = 0;

void reset_entry_table() { entry_count = 0; }

// Both tests look at the first three characters only, case-sensitively; a shorter text stops
// at its zero byte.
bool is_date_entry(const cost_entry& e) {
    const char* d = e.days.c_str();
    return d[0] == 'D' && d[1] == 'T' && d[2] == ':';
}
bool is_all_entry(const cost_entry& e) {
    const char* n = e.number.c_str();
    return n[0] == 'A' && n[1] == 'L' && n[2] == 'L';
}

void fill_entry(cost_entry& e, std::string_view number, std::string_view days,
                std::string_view time, std::int16_t units, std::int16_t add) {
    e.number.assign(number);
    e.days.assign(days);
    e.time.assign(time);
    e.units = decimal_text(units);
    e.add = add == 0 ? fixed_text<7>() : decimal_text(add);
}

entry_result add_entry(std::string_view number, std::string_view days, std::string_view time,
                       std::int16_t units, std::int16_t add) {
    if (entry_count >= entry_capacity) return entry_result::table_full;
    fill_entry(entry_table[static_cast<std::size_t>(entry_count)], number, days, time, units, add);
    ++entry_count;
    return entry_result::stored;
}

namespace {

// Date entries, date entries of ALL, weekday entries, weekday entries of ALL.
int entry_class(const cost_entry& e) {
    return (is_date_entry(e) ? 0 : 2) + (is_all_entry(e) ? 1 : 0);
}

// Bytes compared as unsigned values; a text that begins the other goes first. The texts hold
// no zero byte (the reader ends a line at its first), so strcmp compares them whole.
template <std::size_t N> int compare_texts(const fixed_text<N>& a, const fixed_text<N>& b) {
    return std::strcmp(a.c_str(), b.c_str());
}

void report_duplicate(const cost_entry& e) {
    // The texts come from a data file: their control bytes must not drive the terminal.
    char number[2 * 12 + 1], days[2 * 7 + 1], time[2 * 11 + 1];
    report(message::duplicate_entries,
           {shown_text(number, e.number), shown_text(days, e.days), shown_text(time, e.time)});
}

} // namespace

int compare_entries(const cost_entry& a, const cost_entry& b) {
    int r = entry_class(a) - entry_class(b);
    if (r == 0) r = static_cast<int>(b.number.size()) - static_cast<int>(a.number.size());
    if (r == 0) r = compare_texts(a.number, b.number);
    if (r == 0) r = compare_texts(a.days, b.days);
    if (r == 0) r = compare_texts(a.time, b.time);
    if (r == 0) report_duplicate(a);
    return r;
}

void sort_entries() {
    sort_slots(std::span(entry_table.data(), static_cast<std::size_t>(entry_count)),
               compare_entries);
}

} // namespace costgen
