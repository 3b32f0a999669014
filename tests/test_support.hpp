// What the unit tests share: a scratch folder with a fresh run, standard output captured, the
// entry table as text, and reading a file whole.
#pragma once

#include "tariff/entries.hpp"
#include "tariff/fresh_run.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace costgen::test {

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the code under test writes to standard output from now until text() is asked: the
// descriptor is put on a temporary file meanwhile.
class stdout_capture {
  public:
    stdout_capture() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        file_ = std::tmpfile();
        dup2(fileno(file_), STDOUT_FILENO);
    }
    ~stdout_capture() { restore(); }
    stdout_capture(const stdout_capture&) = delete;
    stdout_capture& operator=(const stdout_capture&) = delete;

    std::string text() {
        restore();
        std::string out;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;)
            out += static_cast<char>(c);
        return out;
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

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
        char name[] = "/tmp/costgen-test-XXXXXX";
        dir = mkdtemp(name);
        start_fresh_run();
    }
    void TearDown() override {
        start_fresh_run();
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

} // namespace costgen::test
