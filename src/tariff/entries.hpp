// The table of cost entries, one per future cost file line, and its order.
#pragma once

#include "common/text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace costgen {

// The order of compare_entries in four words, so that comparing two entries is comparing
// words: the class (0 date entries, 1 date entries of ALL, 2 weekday entries, 3 weekday
// entries of ALL), 12 less the number's length (longer numbers first), then the number,
// days and time texts, each filled with zero bytes to its size (12, 7 and 11). Word by word
// that is the bytes compared as unsigned values, where a text that begins the other comes
// first.
using sort_key = std::array<std::uint64_t, 4>;

class cost_entry;
class entry_period;
// Fills an entry, its key included; the only way to set an entry's texts, so that their zero
// bytes, which the sort key and the cost file line rely on, are always there. Texts longer
// than their fields are cut at the field's size; they hold no zero byte.
void fill_entry(cost_entry& e, std::string_view number, std::string_view days,
                std::string_view time, std::int16_t units, std::int16_t add);
// The same entry from a period made beforehand: the number's entries of one period differ
// only in the number, so this copies the rest.
void fill_entry(cost_entry& e, std::string_view number, const entry_period& period);

class cost_entry {
  public:
    static constexpr std::size_t number_capacity = 12; // a longer number does not fit

    // The area code prefix, or a word beginning with "ALL".
    const fixed_text<number_capacity + 1>& number() const { return number_; }
    // The weekday pattern, or "DT:" and a date.
    const fixed_text<8>& days() const { return days_; }
    // The time period, such as "08:00-18:00".
    const fixed_text<12>& time() const { return time_; }
    // The seconds per unit, as decimal text.
    const fixed_text<7>& units() const { return units_; }
    // The amount added at the start of a call, as decimal text; empty for 0.
    const fixed_text<7>& add() const { return add_; }
    const sort_key& key() const { return key_; }

    // The entry's first bytes are its texts one after the other, each in its column's width
    // and one byte more, filled with zero bytes: with its zero bytes as spaces, they are the
    // entry's cost file line (see write_entry).
    static constexpr std::size_t line_bytes = 46;

  private:
    friend void fill_entry(cost_entry&, std::string_view, std::string_view, std::string_view,
                           std::int16_t, std::int16_t);
    friend void fill_entry(cost_entry&, std::string_view, const entry_period&);
    // The two halves of filling: everything but the number, with the key of an empty number,
    // then the number into an entry made so.
    void fill_period(std::string_view days, std::string_view time, std::int16_t units,
                     std::int16_t add);
    void fill_number(std::string_view number);

    fixed_text<number_capacity + 1> number_;
    fixed_text<8> days_;
    fixed_text<12> time_;
    fixed_text<7> units_;
    fixed_text<7> add_;
    sort_key key_{}; // made from the texts by fill_entry
};

// What the entries of one tariff period share: days, time, seconds per unit and the amount
// added, already in an entry's shape with their part of its key. A reader makes one per
// period when the tariff changes, not once per number.
class entry_period {
  public:
    entry_period() = default;
    entry_period(std::string_view days, std::string_view time, std::int16_t units,
                 std::int16_t add) {
        fill_entry(shape_, "", days, time, units, add);
    }

  private:
    friend void fill_entry(cost_entry&, std::string_view, const entry_period&);
    cost_entry shape_; // the entry for an empty number
};

// The table is process-wide, as the design has it: filled by the reader, sorted once,
// written once. A fresh run starts it empty (start_fresh_run).
constexpr std::int16_t entry_capacity = 1200;
extern std::array<cost_entry, entry_capacity> entry_table;
extern std::int16_t entry_count;
void reset_entry_table();

// What add_entry returns.
constexpr int entry_stored = 0;
constexpr int entry_table_full = 1;

// Appends an entry: entry_stored, or entry_table_full when the table has no slot left.
int add_entry(std::string_view number, std::string_view days, std::string_view time,
              std::int16_t units, std::int16_t add);
int add_entry(std::string_view number, const entry_period& period);

bool is_date_entry(const cost_entry& e);
bool is_all_entry(const cost_entry& e);

// Writes the warning for two entries with the same number, days and time.
void report_duplicate(const cost_entry& e);

// The order of two keys without a word about ties: negative, zero or positive.
inline int compare_keys(const sort_key& a, const sort_key& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// Negative when a goes first, positive when b does, 0 for the same number, days and time;
// a tie is reported as a duplicate on standard output. Date entries come first, ALL entries
// last in each group, longer numbers before shorter ones, then the texts in byte order.
inline int compare_entries(const cost_entry& a, const cost_entry& b) {
    int r = compare_keys(a.key(), b.key());
    if (r == 0) report_duplicate(a);
    return r;
}

// Orders the used slots with compare_entries.
void sort_entries();

} // namespace costgen
