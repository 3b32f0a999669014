#include "tariff/entries.hpp"
#include "tariff/entry_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace costgen {
namespace {

class EntryTable : public ::testing::Test {
  protected:
    void SetUp() override { entry_count = 0; }
    void TearDown() override { entry_count = 0; }

    static std::vector<std::string> sorted_lines() {
        sort_entries();
        std::vector<std::string> lines;
        for (int i = 0; i < entry_count; ++i) {
            const cost_entry& e = entry_table[static_cast<std::size_t>(i)];
            lines.push_back(std::string(e.number) + " " + std::string(e.days) + " " +
                            std::string(e.time));
        }
        return lines;
    }
};

TEST_F(EntryTable, StoresNumbersAsDecimalTextAndZeroAddAsEmpty) {
    ASSERT_EQ(add_entry("040", ".....xx", "00:00-24:00", 720, 23), 0);
    ASSERT_EQ(add_entry("040", "xxxxx..", "08:00-18:00", -32768, 0), 0);
    ASSERT_EQ(add_entry("040", "xxxxx..", "18:00-08:00", 360, -5), 0);
    EXPECT_EQ(entry_table[0].units.view(), "720");
    EXPECT_EQ(entry_table[0].add.view(), "23");
    EXPECT_EQ(entry_table[1].units.view(), "-32768");
    EXPECT_EQ(entry_table[1].add.view(), "");
    EXPECT_EQ(entry_table[2].add.view(), "-5");
}

TEST_F(EntryTable, CutsTextsAtTheirFieldsInsteadOfOverrunning) {
    ASSERT_EQ(add_entry("0123456789012345", "xxxxxxxxx", "00:00-24:00:00", 1, 1), 0);
    EXPECT_EQ(entry_table[0].number.view(), "012345678901");
    EXPECT_EQ(entry_table[0].days.view(), "xxxxxxx");
    EXPECT_EQ(entry_table[0].time.view(), "00:00-24:00");
}

TEST_F(EntryTable, TakesExactly1200Entries) {
    for (int i = 0; i < 1199; ++i)
        ASSERT_EQ(add_entry("1", "", "", 1, 0), 0);
    EXPECT_EQ(add_entry("1200", "", "", 1, 0), 0);
    EXPECT_EQ(entry_count, 1200);
    EXPECT_EQ(add_entry("1201", "", "", 1, 0), 1);
    EXPECT_EQ(entry_count, 1200);
    EXPECT_EQ(entry_table[1199].number.view(), "1200");
}

TEST_F(EntryTable, OrdersDatesFirstLongerNumbersFirstAllLast) {
    add_entry("ALL", ".....xx", "00:00-24:00", 42, 23);
    add_entry("04", "xxxxx..", "08:00-18:00", 60, 23);
    add_entry("040", "xxxxx..", "18:00-08:00", 720, 23);
    add_entry("030", "xxxxx..", "18:00-08:00", 720, 23);
    add_entry("040", ".....xx", "00:00-24:00", 720, 23);
    add_entry("040", "xxxxx..", "08:00-18:00", 360, 23);
    add_entry("04", "DT:2512", "00:00-24:00", 120, 23);
    add_entry("ALL", "DT:0101", "00:00-24:00", 42, 23);
    add_entry("040", "DT:0101", "00:00-24:00", 720, 23);
    add_entry("ALLX", ".....xx", "00:00-24:00", 42, 23);
    add_entry("\x81"
              "40",
              ".....xx", "00:00-24:00", 42, 23); // bytes above 127 sort last

    ::testing::internal::CaptureStdout();
    std::vector<std::string> expected = {
        "040 DT:0101 00:00-24:00",
        "04 DT:2512 00:00-24:00",
        "ALL DT:0101 00:00-24:00",
        "030 xxxxx.. 18:00-08:00",
        "040 .....xx 00:00-24:00",
        "040 xxxxx.. 08:00-18:00",
        "040 xxxxx.. 18:00-08:00",
        "\x81"
        "40 .....xx 00:00-24:00",
        "04 xxxxx.. 08:00-18:00",
        "ALLX .....xx 00:00-24:00",
        "ALL .....xx 00:00-24:00",
    };
    EXPECT_EQ(sorted_lines(), expected);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "no duplicates, no warning";
}

TEST_F(EntryTable, KeepsAndReportsDuplicates) {
    add_entry("040", ".....xx", "00:00-24:00", 720, 23);
    add_entry("041", ".....xx", "00:00-24:00", 720, 23);
    add_entry("040", ".....xx", "00:00-24:00", 360, 23);
    ::testing::internal::CaptureStdout();
    std::vector<std::string> lines = sorted_lines();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_NE(out.find("WARNING: Duplicate entries found No: 040 Day: .....xx Time: 00:00-24:00\n"),
              std::string::npos);
    EXPECT_EQ(out.find("041"), std::string::npos);
}

// Watches every comparison the sort makes: two different slots each time, and not too many.
std::span<cost_entry> watched;
long comparisons = 0;
bool compared_wrongly = false;

int watching_compare(const cost_entry& a, const cost_entry& b) {
    auto in_slots = [](const cost_entry& e) {
        return &e >= watched.data() && &e < watched.data() + watched.size();
    };
    if (&a == &b || !in_slots(a) || !in_slots(b)) compared_wrongly = true;
    ++comparisons;
    // The same order as compare_entries, without its warning.
    return std::string_view(a.number).compare(b.number);
}

struct sort_case {
    const char* name;
    std::vector<int> keys;
};

std::vector<int> pattern(const char* name, int n) {
    std::vector<int> v(static_cast<std::size_t>(n));
    std::string s = name;
    for (int i = 0; i < n; ++i) {
        int k = i;
        if (s == "reversed") k = n - i;
        if (s == "all_equal") k = 7;
        if (s == "organ_pipe") k = i < n / 2 ? i : n - i;
        if (s == "few_values") k = i % 3;
        v[static_cast<std::size_t>(i)] = k;
    }
    if (s == "random") std::shuffle(v.begin(), v.end(), std::mt19937(42));
    return v;
}

class SortShapes : public ::testing::TestWithParam<const char*> {};

TEST_P(SortShapes, SortsWithFewComparisonsAndNeverWithItself) {
    constexpr int n = 1199;
    static std::array<cost_entry, n> slots;
    std::vector<int> keys = pattern(GetParam(), n);
    for (int i = 0; i < n; ++i) {
        char number[13];
        std::snprintf(number, sizeof number, "%05d", keys[static_cast<std::size_t>(i)]);
        slots[static_cast<std::size_t>(i)].number.assign(number);
    }
    watched = std::span<cost_entry>(slots);
    comparisons = 0;
    compared_wrongly = false;
    sort_slots(watched, watching_compare);

    EXPECT_FALSE(compared_wrongly);
    for (int i = 1; i < n; ++i)
        EXPECT_LE(std::string_view(slots[static_cast<std::size_t>(i - 1)].number),
                  std::string_view(slots[static_cast<std::size_t>(i)].number));
    EXPECT_LT(comparisons, 3 * n * 11) << "O(n log n) comparisons";
}

INSTANTIATE_TEST_SUITE_P(Shapes, SortShapes,
                         ::testing::Values("random", "sorted", "reversed", "organ_pipe",
                                           "all_equal", "few_values"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(EntryTable, WarnsAboutATableOfDuplicatesOncePerEntryOrSo) {
    for (int i = 0; i < 1199; ++i)
        add_entry("040", ".....xx", "00:00-24:00", 720, 23);
    ::testing::internal::CaptureStdout();
    sort_entries();
    std::string out = ::testing::internal::GetCapturedStdout();
    long warnings = std::count(out.begin(), out.end(), '\n');
    EXPECT_GE(warnings, 1198);
    EXPECT_LE(warnings, 1210);
}

} // namespace
} // namespace costgen
