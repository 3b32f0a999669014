/*
 * Tests the entry table from storing to sorting. add_entry has to turn values into text that fits
 * fixed fields and refuse what exceeds the table; sort_entries has to order the table and warn
 * about duplicates. The parts of the sort are also tested alone: sort_slots with a comparison that
 * watches how it is called, and compare_entries against rule_by_rule, a slower statement of the
 * same order. The table and its count are shared by the whole process, so the fixture starts a
 * fresh run before and after each test.
 */
#include "tariff/entries.hpp"
#include "tariff/entry_sort.hpp"

#include "stage_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace costgen {
namespace {

class EntryTable : public ::testing::Test {
  protected:
    void SetUp() override { start_fresh_run(); }
    void TearDown() override { start_fresh_run(); }

    // Sorts the shared table in place, so the slots stay sorted after the call. Units and add are
    // left out because they play no part in the order.
    static std::vector<std::string> sorted_lines() {
        sort_entries();
        return test::table_lines(3);
    }
};

TEST_F(EntryTable, StoresNumbersAsDecimalTextAndZeroAddAsEmpty) {
    ASSERT_EQ(add_entry("040", ".....xx", "00:00-24:00", 720, 23), entry_result::stored);
    // The lowest value of a signed 16-bit number, and six characters as text. Its add of 0 is
    // stored as empty text, not as "0".
    ASSERT_EQ(add_entry("040", "xxxxx..", "08:00-18:00", -32768, 0), entry_result::stored);
    ASSERT_EQ(add_entry("040", "xxxxx..", "18:00-08:00", 360, -5), entry_result::stored);
    EXPECT_EQ(entry_table[0].units.view(), "720");
    EXPECT_EQ(entry_table[0].add.view(), "23");
    EXPECT_EQ(entry_table[1].units.view(), "-32768");
    EXPECT_EQ(entry_table[1].add.view(), "");
    EXPECT_EQ(entry_table[2].add.view(), "-5");
}

TEST_F(EntryTable, CutsTextsAtTheirFieldsInsteadOfOverrunning) {
    // Each text is longer than its field: 16 characters are cut to 12, 9 to 7 and 14 to 11. The
    // entry still counts as stored, so a caller is not told of the cut.
    ASSERT_EQ(add_entry("0123456789012345", "xxxxxxxxx", "00:00-24:00:00", 1, 1),
              entry_result::stored);
    EXPECT_EQ(entry_table[0].number.view(), "012345678901");
    EXPECT_EQ(entry_table[0].days.view(), "xxxxxxx");
    EXPECT_EQ(entry_table[0].time.view(), "00:00-24:00");
}

TEST_F(EntryTable, TakesExactly1200Entries) {
    // Leaves one slot free, so the next two calls fall on either side of the limit.
    for (int i = 0; i < 1199; ++i)
        ASSERT_EQ(add_entry("1", "", "", 1, 0), entry_result::stored);
    EXPECT_EQ(add_entry("1200", "", "", 1, 0), entry_result::stored);
    EXPECT_EQ(entry_count, 1200);
    EXPECT_EQ(add_entry("1201", "", "", 1, 0), entry_result::table_full);
    // A refused entry changes neither the count nor the last slot.
    EXPECT_EQ(entry_count, 1200);
    EXPECT_EQ(entry_table[1199].number.view(), "1200");
}

TEST_F(EntryTable, OrdersDatesFirstLongerNumbersFirstAllLast) {
    // Added out of order and without duplicates. Dates come before all other days, even for ALL.
    // Within each group longer numbers go first, so 04 follows every three-digit number, and names
    // that begin with ALL go last, ALLX before ALL because it is longer.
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
    // The literal is split because a hex escape takes in every hex digit that follows, and 40
    // would become part of it.
    add_entry("\x81"
              "40",
              ".....xx", "00:00-24:00", 42, 23); // bytes above 127 sort last

    test::stdout_capture capture;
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
    EXPECT_EQ(capture.text(), "") << "no duplicates, no warning";
}

// A sort may treat small tables apart: every order of two and three entries comes out sorted.
TEST_F(EntryTable, SortsTablesOfEverySmallSize) {
    // Listed in the order the sort must give: the date first, then the longer number. Any first
    // part of this list is sorted too, which is how the expected result for n entries is made.
    const std::vector<std::string> sorted = {"04 DT:2512", "040 .....xx", "04 .....xx"};
    for (std::size_t n = 0; n <= sorted.size(); ++n) {
        std::vector<std::size_t> order(n);
        for (std::size_t i = 0; i < n; ++i)
            order[i] = i;
        const std::vector<std::string> expected(sorted.begin(),
                                                sorted.begin() + static_cast<std::ptrdiff_t>(n));
        // next_permutation reaches every order only when it starts from the ascending one, as set
        // up above. With n = 0 the body still runs once and sorts an empty table; n = 3 gives six
        // orders.
        do {
            // Empties the table, which still holds the entries of the order before.
            start_fresh_run();
            for (std::size_t i : order) {
                std::size_t space = sorted[i].find(' ');
                add_entry(std::string_view(sorted[i]).substr(0, space),
                          std::string_view(sorted[i]).substr(space + 1), "", 1, 0);
            }
            sort_entries();
            EXPECT_EQ(test::table_lines(2), expected) << n << " entries";
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// Number, days and time make a duplicate; units do not count, so 720 and 360 still clash. Both
// entries stay in the table.
TEST_F(EntryTable, KeepsAndReportsDuplicates) {
    add_entry("040", ".....xx", "00:00-24:00", 720, 23);
    add_entry("041", ".....xx", "00:00-24:00", 720, 23);
    add_entry("040", ".....xx", "00:00-24:00", 360, 23);
    test::stdout_capture capture;
    std::vector<std::string> lines = sorted_lines();
    std::string out = capture.text();
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_NE(out.find("WARNING: Duplicate entries found No: 040 Day: .....xx Time: 00:00-24:00\n"),
              std::string::npos);
    EXPECT_EQ(out.find("041"), std::string::npos);
}

// Watches every comparison the sort makes: two different slots each time, and not too many.
std::span<cost_entry> watched;
// These are globals because the comparison receives two entries and nothing else. The test sets
// them anew before each sort.
long comparisons = 0;
bool compared_wrongly = false;

// Judges by address, not by value: an entry compared with itself, or a copy held outside the
// slots, sets the flag. The result follows the number alone, the one field in which the test's
// entries differ.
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

// Makes n keys in the named shape. For n = 6, reversed is 6 5 4 3 2 1, organ_pipe is 0 1 2 3 2 1
// and few_values is 0 1 2 0 1 2. A name that matches no test, such as sorted, keeps the rising 0
// to n - 1.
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
    // The fixed seed gives the same shuffle on each run, so a failure can be repeated.
    if (s == "random") std::shuffle(v.begin(), v.end(), std::mt19937(42));
    return v;
}

class SortShapes : public ::testing::TestWithParam<const char*> {};

TEST_P(SortShapes, SortsWithFewComparisonsAndNeverWithItself) {
    constexpr int n = 1199;
    static std::array<cost_entry, n> slots;
    std::vector<int> keys = pattern(GetParam(), n);
    for (int i = 0; i < n; ++i) {
        // Room for the 12 characters of a number and the closing null.
        char number[13];
        // Leading zeros make text order agree with number order: 00007 comes before 00010, while 7
        // would come after 10.
        std::snprintf(number, sizeof number, "%05d", keys[static_cast<std::size_t>(i)]);
        fill_entry(slots[static_cast<std::size_t>(i)], number, "", "", 60, 23);
    }
    watched = std::span<cost_entry>(slots);
    comparisons = 0;
    compared_wrongly = false;
    sort_slots(watched, watching_compare);

    EXPECT_FALSE(compared_wrongly);
    for (int i = 1; i < n; ++i)
        EXPECT_LE(std::string_view(slots[static_cast<std::size_t>(i - 1)].number),
                  std::string_view(slots[static_cast<std::size_t>(i)].number));
    // 11 is the base 2 logarithm of 1199 rounded up, so the bound is 39,567. Comparing every pair
    // would take 718,201.
    EXPECT_LT(comparisons, 3 * n * 11) << "O(n log n) comparisons";
}

// The last argument names each test after its shape; googletest takes only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Shapes, SortShapes,
                         ::testing::Values("random", "sorted", "reversed", "organ_pipe",
                                           "all_equal", "few_values"),
                         [](const auto& test_info) { return std::string(test_info.param); });

TEST_F(EntryTable, WarnsAboutATableOfDuplicatesOncePerEntryOrSo) {
    for (int i = 0; i < 1199; ++i)
        add_entry("040", ".....xx", "00:00-24:00", 720, 23);
    test::stdout_capture capture;
    sort_entries();
    std::string out = capture.text();
    long warnings = std::count(out.begin(), out.end(), '\n');
    // A sort cannot place 1199 equal entries with fewer than 1198 comparisons, and each of them
    // finds a duplicate. The upper bound leaves room for a few pairs compared twice, but not for a
    // warning on every comparison of an ordinary sort.
    EXPECT_GE(warnings, 1198);
    EXPECT_LE(warnings, 1210);
}

// compare_entries as the rules of the order say it, one rule after the other: it must give
// the same sign for every pair.
int rule_by_rule(const cost_entry& a, const cost_entry& b) {
    auto bytes = [](const auto& t) { return std::string(t.view()); };
    // Bytes count as unsigned, so 0x81 comes after the digits even where char is signed. When one
    // text begins the other, the shorter goes first: DT before DT:.
    auto compare_bytes = [&](const auto& x, const auto& y) {
        std::string sx = bytes(x), sy = bytes(y);
        for (std::size_t i = 0; i < sx.size() && i < sy.size(); ++i)
            if (sx[i] != sy[i])
                return static_cast<unsigned char>(sx[i]) < static_cast<unsigned char>(sy[i]) ? -1
                                                                                             : 1;
        return sx.size() == sy.size() ? 0 : (sx.size() < sy.size() ? -1 : 1);
    };
    // The colon is part of the mark, so DT and DTX0101 are ordinary days and DT: alone is a date.
    bool a_date = bytes(a.days).starts_with("DT:"), b_date = bytes(b.days).starts_with("DT:");
    if (a_date != b_date) return a_date ? -1 : 1;
    // The first three letters decide: ALLX belongs to the ALL group, AL does not.
    bool a_all = bytes(a.number).starts_with("ALL"), b_all = bytes(b.number).starts_with("ALL");
    if (a_all != b_all) return a_all ? 1 : -1;
    // Longer numbers win before any digit is looked at, so 0400 precedes 040. The byte comparison
    // that follows therefore only sees numbers of equal length.
    if (a.number.size() != b.number.size()) return a.number.size() > b.number.size() ? -1 : 1;
    if (int d = compare_bytes(a.number, b.number)) return d;
    if (int d = compare_bytes(a.days, b.days)) return d;
    return compare_bytes(a.time, b.time);
}

// A comparison promises only the sign of its result, so 5 and 1 must count as the same answer: 5
// gives 1 - 0 = 1, and -5 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(CompareEntries, OrdersEveryTrickyPairAsTheRulesDo) {
    struct text3 {
        const char* number;
        const char* days;
        const char* time;
    };
    // The first two are equal, so a result of 0 is covered as well. The others differ in a prefix,
    // in length or in a single byte, some only in the last byte of a full field. That matters for
    // a comparison that takes several bytes at a time.
    const text3 entries[] = {
        {"040", ".....xx", "00:00-24:00"},
        {"040", ".....xx", "00:00-24:00"},
        {"04", ".....xx", "00:00-24:00"},
        {"0400", ".....xx", "00:00-24:00"},
        {"041", ".....xx", "00:00-24:00"},
        {"\x81"
         "40",
         ".....xx", "00:00-24:00"},
        {"\xff\xff\xff", "", ""},
        {"04\x01", "", ""},
        {"04\x7f", "", ""},
        {"ALL", ".....xx", "00:00-24:00"},
        {"ALLX", ".....xx", "00:00-24:00"},
        {"AL", ".....xx", "00:00-24:00"},
        {"ALL", "DT:0101", "00:00-24:00"},
        {"040", "DT:0101", "00:00-24:00"},
        {"040", "DT:", ""},
        {"040", "DT", ""},
        {"040", "DTX0101", ""},
        {"", "", ""},
        {"", "DT:1", ""},
        {"040", "", ""},
        {"040", ".....x", ""},
        {"040", ".....x\x01", ""},
        {"040", ".....x\xff", ""},
        {"040", ".....xx", ""},
        {"040", ".....xx", "00:00"},
        {"040", ".....xx", "00:00-24:00"},
        {"040", ".....xx", "00:00\x01"},
        {"012345678901", "xxxxxxx", "12345678901"},
        {"012345678902", "xxxxxxx", "12345678901"},
        {"012345678901", "xxxxxxx", "12345678900"},
        {"ALL12345678", "\x81", "\xfe"},
        {"ALL12345679", "\x81", "\xfe"},
    };
    std::vector<cost_entry> filled(std::size(entries));
    for (std::size_t i = 0; i < filled.size(); ++i)
        fill_entry(filled[i], entries[i].number, entries[i].days, entries[i].time, 60, 23);
    // Each pair is taken both ways round and each entry with itself, so a comparison that is not
    // symmetric shows up.
    for (const cost_entry& a : filled)
        for (const cost_entry& b : filled) {
            int got;
            {
                // Limited to the inner block, so that a failed expectation below prints to the
                // real stdout and not into the capture.
                test::stdout_capture capture; // duplicates warn; not looked at here
                got = sign(compare_entries(a, b));
            }
            EXPECT_EQ(got, rule_by_rule(a, b))
                << a.number.view() << "|" << a.days.view() << "|" << a.time.view() << " vs "
                << b.number.view() << "|" << b.days.view() << "|" << b.time.view();
        }
}

} // namespace
} // namespace costgen
