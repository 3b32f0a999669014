// What the unit tests of the stages share: a scratch folder, the state of a fresh run, and
// reading a file whole.
#pragma once

#include "driver/answers.hpp"
#include "tariff/entries.hpp"
#include "tariff/reader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace costgen::testing {

// The process-wide state as a run starts it.
inline void reset_run_state() {
    entry_count = 0;
    host_version = 110;
    town_name.clear();
    town_area_code.clear();
    unit_value = 23;
    rate_set = {};
    date_list = {};
}

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A test with a scratch folder of its own and a fresh run state.
class stage_test : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        char name[] = "/tmp/costgen-test-XXXXXX";
        dir = mkdtemp(name);
        reset_run_state();
    }
    void TearDown() override {
        reset_run_state();
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

} // namespace costgen::testing
