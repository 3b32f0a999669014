#include "tariff/entries.hpp"

#include "tariff/entry_sort.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

namespace costgen {

std::array<cost_entry, entry_capacity> entry_table;
std::int16_t entry_count = 0;

void reset_entry_table() { entry_count = 0; }

// Both tests look at the first three characters only; a shorter text stops at its zero byte.
bool is_date_entry(const cost_entry& e) {
    const auto& d = e.days().bytes;
    return d[0] == 'D' && d[1] == 'T' && d[2] == ':';
}
bool is_all_entry(const cost_entry& e) {
    const auto& n = e.number().bytes;
    return n[0] == 'A' && n[1] == 'L' && n[2] == 'L';
}

namespace {

std::uint64_t big_endian_word(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

// Copies a text into a field of an entry that was filled with zero bytes: at most `capacity`
// bytes. The texts hold no zero byte (the reader cuts a line at its first one, and every
// fixed_text view ends before its own), so none is looked for. Returns how many.
std::size_t copy_text(char* field, std::size_t capacity, std::string_view s) {
    std::size_t n = std::min(s.size(), capacity);
    assert(capacity <= 16 && std::memchr(s.data(), 0, n) == nullptr);
    // A few bytes: two copies of fixed size that overlap in the middle, within the text.
    const char* from = s.data();
    if (n >= 8) {
        std::memcpy(field, from, 8);
        std::memcpy(field + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(field, from, 4);
        std::memcpy(field + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        field[0] = from[0];
        field[n / 2] = from[n / 2];
        field[n - 1] = from[n - 1];
    }
    return n;
}

} // namespace

// The key's 32 bytes are the class, 12 less the number's length, then the number, days and
// time fields without their last byte, which is always zero: read as four big-endian words,
// word 0 holds the class, the length and number bytes 0 to 5, word 1 number bytes 6 to 11
// and days bytes 0 and 1, words 2 and 3 the rest of the days and the time.
void cost_entry::fill_period(std::string_view days, std::string_view time, std::int16_t units,
                             std::int16_t add) {
    static_assert(offsetof(cost_entry, days_) == 13 && offsetof(cost_entry, time_) == 21 &&
                  offsetof(cost_entry, units_) == 33 && offsetof(cost_entry, add_) == 40 &&
                  offsetof(cost_entry, key_) == 48 &&
                  offsetof(cost_entry, add_) + 6 == cost_entry::line_bytes);
    *this = cost_entry{}; // zero bytes after every text, as the key and the cost file line need
    copy_text(days_.bytes.data(), days_.capacity(), days);
    copy_text(time_.bytes.data(), time_.capacity(), time);
    units_ = decimal_text(units);
    if (add != 0) add_ = decimal_text(add);

    const char* d = days_.bytes.data();
    const char* t = time_.bytes.data();
    key_[0] = (std::uint64_t{is_date_entry(*this) ? 0u : 2u} << 56) |
              (std::uint64_t{number_capacity} << 48);
    key_[1] = big_endian_word(d) >> 48;
    key_[2] = (big_endian_word(d + 2) & ~std::uint64_t{0xffffff}) | big_endian_word(t) >> 40;
    key_[3] = big_endian_word(t + 3);
}

void cost_entry::fill_number(std::string_view number) {
    char* n = number_.bytes.data();
    std::size_t length = copy_text(n, number_capacity, number);
    // The period's key has the class without ALL and the length byte of an empty number.
    if (is_all_entry(*this)) key_[0] += std::uint64_t{1} << 56;
    key_[0] -= std::uint64_t{length} << 48;
    key_[0] |= big_endian_word(n) >> 16;
    key_[1] |= big_endian_word(n + 4) << 16;
}

void fill_entry(cost_entry& e, std::string_view number, std::string_view days,
                std::string_view time, std::int16_t units, std::int16_t add) {
    e.fill_period(days, time, units, add);
    e.fill_number(number);
}

void fill_entry(cost_entry& e, std::string_view number, const entry_period& period) {
    e = period.shape_;
    e.fill_number(number);
}

namespace {

template <class... Period> int append_entry(std::string_view number, const Period&... period) {
    if (entry_count >= entry_capacity) return entry_table_full;
    fill_entry(entry_table[static_cast<std::size_t>(entry_count)], number, period...);
    ++entry_count;
    return entry_stored;
}

} // namespace

int add_entry(std::string_view number, std::string_view days, std::string_view time,
              std::int16_t units, std::int16_t add) {
    return append_entry(number, days, time, units, add);
}

int add_entry(std::string_view number, const entry_period& period) {
    return append_entry(number, period);
}

void report_duplicate(const cost_entry& e) {
    // The texts come from a data file: their control bytes must not drive the terminal.
    char number[2 * 12 + 1], days[2 * 7 + 1], time[2 * 11 + 1];
    (void)shown_text(number, e.number());
    (void)shown_text(days, e.days());
    (void)shown_text(time, e.time());
    std::printf("WARNING: Duplicate entries found No: %s Day: %s Time: %s\n", number, days, time);
}

namespace {

// The entries in the order of the sort's first try.
std::array<const cost_entry*, entry_capacity> sorted_order, spare_order;

// An entry's group: its class and its number's length, the key's first two bytes, as
// 0 to 63 in their order (the second byte, 12 less the length, is at most 12).
constexpr std::size_t group_count = 64;
std::size_t group_of(const cost_entry& e) {
    std::uint64_t top = e.key()[0] >> 48;
    assert((top & 0xff) <= cost_entry::number_capacity);
    return (top >> 8) << 4 | (top & 0xf);
}

// Puts the entries into `order` group by group, each group in table order.
void group_entries(std::span<cost_entry> used, std::span<const cost_entry*> order) {
    std::array<std::size_t, group_count> next{};
    for (const cost_entry& e : used)
        ++next[group_of(e)];
    std::size_t start = 0;
    for (std::size_t& n : next)
        start += std::exchange(n, start);
    for (const cost_entry& e : used)
        order[next[group_of(e)]++] = &e;
}

} // namespace

void sort_entries() {
    std::span<cost_entry> used(entry_table.data(), static_cast<std::size_t>(entry_count));
    // A table without two equal entries has one order and no warning, whatever sort finds it,
    // so pointers are sorted first, with fewer comparisons and each record moved once. Only
    // a table with duplicates is left to the in-place sort, whose comparisons decide how
    // often each duplicate is reported. The reader adds a number's entries one after the
    // other, and data files mostly list their numbers in order: grouped by class and length,
    // the entries are then nearly in order already, which the first sort is quick to see.
    std::span<const cost_entry*> order(sorted_order.data(), used.size());
    group_entries(used, order);
    if (sort_without_ties(order, std::span(spare_order.data(), used.size()),
                          [](const cost_entry* a, const cost_entry* b) {
                              return compare_keys(a->key(), b->key());
                          })) {
        apply_order(used, order);
        return;
    }
    sort_slots(used, [](const cost_entry& a, const cost_entry& b) { return compare_entries(a, b); });
}

} // namespace costgen
