#include "tariff/entries.hpp"

#include "tariff/entry_sort.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <span>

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

// The key's 32 bytes, read as four big-endian words.
sort_key make_key(const cost_entry& e, std::size_t number_length) {
    unsigned char bytes[32];
    bytes[0] = static_cast<unsigned char>((is_date_entry(e) ? 0 : 2) + (is_all_entry(e) ? 1 : 0));
    bytes[1] = static_cast<unsigned char>(e.number().capacity() - number_length);
    std::memcpy(bytes + 2, e.number().c_str(), 12);
    std::memcpy(bytes + 14, e.days().c_str(), 7);
    std::memcpy(bytes + 21, e.time().c_str(), 11);
    sort_key key;
    for (std::size_t i = 0; i < key.size(); ++i) {
        std::uint64_t word;
        std::memcpy(&word, bytes + 8 * i, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        key[i] = word;
    }
    return key;
}

// The entries of a table share a handful of values (the unit, each period's seconds), which
// come back in turns (720, 720, 360, 720, ...): the texts of the last few values are kept,
// and a text is made again only for a value not among them.
struct decimal_memo {
    static constexpr std::size_t kept = 4;
    std::array<std::int16_t, kept> values{};
    std::array<fixed_text<7>, kept> texts;
    std::size_t next = 0; // the one to give up for a new value
    decimal_memo() { texts.fill(decimal_text(0)); }
    const fixed_text<7>& of(std::int16_t v) {
        for (std::size_t i = 0; i < kept; ++i)
            if (values[i] == v) return texts[i];
        std::size_t i = next;
        next = (next + 1) % kept;
        values[i] = v;
        texts[i] = decimal_text(v);
        return texts[i];
    }
};
decimal_memo units_text, add_text;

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

void fill_entry(cost_entry& e, std::string_view number, std::string_view days,
                std::string_view time, std::int16_t units, std::int16_t add) {
    static_assert(offsetof(cost_entry, days_) == 13 && offsetof(cost_entry, time_) == 21 &&
                  offsetof(cost_entry, units_) == 33 && offsetof(cost_entry, add_) == 40 &&
                  offsetof(cost_entry, key_) == 48 &&
                  offsetof(cost_entry, add_) + 6 == cost_entry::line_bytes);
    e = cost_entry{}; // zero bytes after every text, as the key and the cost file line need
    std::size_t number_length = copy_text(e.number_.bytes.data(), e.number_.capacity(), number);
    copy_text(e.days_.bytes.data(), e.days_.capacity(), days);
    copy_text(e.time_.bytes.data(), e.time_.capacity(), time);
    e.units_ = units_text.of(units);
    if (add != 0) e.add_ = add_text.of(add);
    e.key_ = make_key(e, number_length);
}

int add_entry(std::string_view number, std::string_view days, std::string_view time,
              std::int16_t units, std::int16_t add) {
    if (entry_count >= entry_capacity) return entry_table_full;
    fill_entry(entry_table[static_cast<std::size_t>(entry_count)], number, days, time, units, add);
    ++entry_count;
    return entry_stored;
}

void report_duplicate(const cost_entry& e) {
    // The texts come from a data file: their control bytes must not drive the terminal.
    char number[2 * 12 + 1], days[2 * 7 + 1], time[2 * 11 + 1];
    (void)shown_text(number, e.number());
    (void)shown_text(days, e.days());
    (void)shown_text(time, e.time());
    std::printf("WARNING: Duplicate entries found No: %s Day: %s Time: %s\n", number, days, time);
}

void sort_entries() {
    sort_slots(std::span<cost_entry>(entry_table.data(), static_cast<std::size_t>(entry_count)),
               [](const cost_entry& a, const cost_entry& b) { return compare_entries(a, b); });
}

} // namespace costgen
