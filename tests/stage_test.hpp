// What the tests of the stages share: a scratch folder with a fresh run, and the entry table
// as text.
#pragma once

#include "tariff/entries.hpp"
#include "tariff/fresh_run.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace costgen::test {

// The used slots of the entry table as "number days time units add", cut to the first
// `fields` of them.
inline std::vector<std::string> table_lines(int fields = 5) {
    std::vector<std::string> lines;
    for (int i = 0; i < entry_count; ++i) {
        const cost_entry& e = entry_table[static_cast<std::size_t>(i)];
        std::string_view parts[] = {e.number, e.days, e.time, e.units, e.add};
        std::string line(parts[0]);
        for (int f = 1; f < fields; ++f)
            line += " " + std::string(parts[f]);
        lines.push_back(line);
    }
    return lines;
}

// A test with a scratch folder of its own and a fresh run.
class stage_test : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        dir = make_scratch_folder();
        start_fresh_run();
    }
    void TearDown() override {
        start_fresh_run();
        EXPECT_EQ(remove_folder(dir), 0);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

} // namespace costgen::test
