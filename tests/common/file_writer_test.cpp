/*
 * Checks what a file_writer leaves on disk, in a fresh directory that starts with one file,
 * OLD.CST. Holding a file and writing to it must not touch OLD.CST, and a scratch file that is
 * never committed must be gone afterwards. The directory listing is the evidence: a leftover
 * appears as an extra name.
 */
#include "common/file_writer.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

namespace costgen {
namespace {

class FileWriter : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        const char* root = std::getenv("COSTGEN_TEST_SCRATCH");
        std::string name = std::string(root ? root : "/tmp") + "/costgen-test-XXXXXX";
        // mkdtemp fills in the X's within `name` and returns that same buffer, so `name` has to be
        // writable.
        dir = mkdtemp(name.data());
        std::ofstream(dir + "/OLD.CST") << "old";
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        DIR* d = opendir(dir.c_str());
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
        return names;
    }
};

TEST_F(FileWriter, AWriterLeftUncommittedRollsBack) {
    {
        // The writer lives in this inner block so that its destructor has run, without a commit,
        // before the checks below.
        file_writer out;
        ASSERT_TRUE(hold_file(out, (dir + "/OLD.CST").c_str(), hold_mode::replace));
        write_line(out, "new");
        EXPECT_EQ(files().size(), 2u) << "the scratch file beside the old one";
    }
    EXPECT_EQ(files(), std::vector<std::string>{"OLD.CST"});
    EXPECT_EQ(test::read_bytes(dir + "/OLD.CST"), "old");
}

TEST_F(FileWriter, ASecondHoldLetsTheFirstScratchFileGo) {
    file_writer out;
    ASSERT_TRUE(hold_file(out, (dir + "/OLD.CST").c_str(), hold_mode::replace));
    ASSERT_TRUE(hold_file(out, (dir + "/NEW.DAT").c_str(), hold_mode::create));
    write_line(out, "new");
    ASSERT_TRUE(commit_file(out));
    std::vector<std::string> names = files();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"NEW.DAT", "OLD.CST"}));
    // write_line was given no line end; the CR LF is its own.
    EXPECT_EQ(test::read_bytes(dir + "/NEW.DAT"), "new\r\n");
    EXPECT_EQ(test::read_bytes(dir + "/OLD.CST"), "old");
}

} // namespace
} // namespace costgen
