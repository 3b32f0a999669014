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

bool is_date_entry(const cost_entry& e) { return e.days.view().starts_with("DT:"); }
bool is_all_entry(const cost_entry& e) { return e.number.view().starts_with("ALL"); }

namespace {

// Bytes compared as unsigned values; a text that begins the other goes first.
int compare_bytes(std::string_view a, std::string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
        if (d != 0) return d;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

int compare_entries(const cost_entry& a, const cost_entry& b) {
    bool a_date = is_date_entry(a), b_date = is_date_entry(b);
    if (a_date != b_date) return a_date ? -1 : 1;
    bool a_all = is_all_entry(a), b_all = is_all_entry(b);
    if (a_all != b_all) return a_all ? 1 : -1;
    int a_len = static_cast<int>(a.number.size()), b_len = static_cast<int>(b.number.size());
    if (a_len != b_len) return b_len - a_len;
    if (int d = compare_bytes(a.number, b.number)) return d;
    if (int d = compare_bytes(a.days, b.days)) return d;
    if (int d = compare_bytes(a.time, b.time)) return d;
    std::printf("WARNING: Duplicate entries found No: %s Day: %s Time: %s\n", a.number.c_str(),
                a.days.c_str(), a.time.c_str());
    return 0;
}

void sort_entries() {
    sort_slots(std::span<cost_entry>(entry_table.data(), static_cast<std::size_t>(entry_count)),
               compare_entries);
}

} // namespace costgen
