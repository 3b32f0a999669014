#include "tariff/entries.hpp"

#include "tariff/entry_sort.hpp"

#include <cstdio>
#include <span>

namespace costgen {

std::array<cost_entry, entry_capacity> entry_table;
std::int16_t entry_count = 0;

int add_entry(std::string_view number, std::string_view days, std::string_view time,
              std::int16_t units, std::int16_t add) {
    if (entry_count >= entry_capacity) return 1;
    cost_entry& e = entry_table[static_cast<std::size_t>(entry_count)];
    e.number.assign(number);
    e.days.assign(days);
    e.time.assign(time);
    e.units = decimal_text(units);
    if (add != 0)
        e.add = decimal_text(add);
    else
        e.add.clear();
    ++entry_count;
    return 0;
}

// Both tests look at the first three characters only; a shorter text stops at its zero byte.
bool is_date_entry(const cost_entry& e) {
    return e.days.bytes[0] == 'D' && e.days.bytes[1] == 'T' && e.days.bytes[2] == ':';
}
bool is_all_entry(const cost_entry& e) {
    return e.number.bytes[0] == 'A' && e.number.bytes[1] == 'L' && e.number.bytes[2] == 'L';
}

namespace {

// Bytes compared as unsigned values; a text that begins the other goes first (its zero byte
// is the smaller). The fields are short, so a plain loop beats a library call here.
int compare_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int text_length(const char* s) {
    int n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

} // namespace

int compare_entries(const cost_entry& a, const cost_entry& b) {
    bool a_date = is_date_entry(a), b_date = is_date_entry(b);
    if (a_date != b_date) return a_date ? -1 : 1;
    bool a_all = is_all_entry(a), b_all = is_all_entry(b);
    if (a_all != b_all) return a_all ? 1 : -1;
    int a_len = text_length(a.number.c_str()), b_len = text_length(b.number.c_str());
    if (a_len != b_len) return b_len - a_len;
    if (int d = compare_text(a.number.c_str(), b.number.c_str())) return d;
    if (int d = compare_text(a.days.c_str(), b.days.c_str())) return d;
    if (int d = compare_text(a.time.c_str(), b.time.c_str())) return d;
    std::printf("WARNING: Duplicate entries found No: %s Day: %s Time: %s\n", a.number.c_str(),
                a.days.c_str(), a.time.c_str());
    return 0;
}

void sort_entries() {
    sort_slots(std::span<cost_entry>(entry_table.data(), static_cast<std::size_t>(entry_count)),
               compare_entries);
}

} // namespace costgen
