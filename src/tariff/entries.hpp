// The table of cost entries, one per future cost file line, and its order.
#pragma once

#include "text/text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace costgen {

// One line of the cost file, as texts.
struct cost_entry {
    static constexpr std::size_t number_capacity = 12; // a longer number does not fit

    fixed_text<number_capacity + 1> number; // the area code prefix, or a word beginning "ALL"
    fixed_text<8> days;                     // the weekday pattern, or "DT:" and a date
    fixed_text<12> time;                    // the time period, such as "08:00-18:00"
    fixed_text<7> units;                    // the seconds per unit, as decimal text
    fixed_text<7> add; // the amount added at the start of a call, as decimal text; empty for 0
};

// Fills an entry: the texts, cut at their fields' sizes; units and add as decimal text, an add
// of 0 as the empty text.
void fill_entry(cost_entry& e, std::string_view number, std::string_view days,
                std::string_view time, std::int16_t units, std::int16_t add);

// The table is process-wide: filled by the reader, sorted once, written once. A fresh run
// starts it empty (start_fresh_run).
constexpr std::int16_t entry_capacity = 1200;
extern std::array<cost_entry, entry_capacity> entry_table;
extern std::int16_t entry_count;
void reset_entry_table();

// What add_entry returns: not an exit status, only whether the entry found a slot.
enum class entry_result { stored, table_full };

// Appends an entry, or refuses when the table has no slot left.
entry_result add_entry(std::string_view number, std::string_view days, std::string_view time,
                       std::int16_t units, std::int16_t add);

bool is_date_entry(const cost_entry& e);
bool is_all_entry(const cost_entry& e);

// Negative when a goes first, positive when b does, 0 for the same number, days and time;
// a tie is reported as a duplicate on standard output. Date entries come first, ALL entries
// last in each group, longer numbers before shorter ones, then the texts in byte order.
int compare_entries(const cost_entry& a, const cost_entry& b);

// Orders the used slots in place with compare_entries.
void sort_entries();

} // namespace costgen
