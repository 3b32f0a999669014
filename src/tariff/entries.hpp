// The table of cost entries, one per future cost file line, and its order.
#pragma once

#include "common/text.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace costgen {

struct cost_entry {
    fixed_text<13> number; // area code prefix, or a word beginning with "ALL"
    fixed_text<8> days;    // weekday pattern, or "DT:" and a date
    fixed_text<12> time;   // time period such as "08:00-18:00"
    fixed_text<7> units;   // seconds per unit, as decimal text
    fixed_text<7> add;     // amount added at the start of a call, or empty for 0
};

constexpr std::int16_t entry_capacity = 1200;
extern std::array<cost_entry, entry_capacity> entry_table;
extern std::int16_t entry_count;

// Appends an entry: 0 when stored, 1 when the table is full. Texts longer than their
// fields are cut at the field's size.
int add_entry(std::string_view number, std::string_view days, std::string_view time,
              std::int16_t units, std::int16_t add);

bool is_date_entry(const cost_entry& e);
bool is_all_entry(const cost_entry& e);

// Negative when a goes first, positive when b does, 0 for the same number, days and time;
// a tie is reported as a duplicate on standard output.
int compare_entries(const cost_entry& a, const cost_entry& b);

// Orders the used slots with compare_entries: date entries first, ALL entries last in
// each group, longer numbers before shorter ones.
void sort_entries();

} // namespace costgen
