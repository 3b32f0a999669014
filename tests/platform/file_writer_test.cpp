#include "platform/file_writer.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace costgen {
namespace {

class FileWriter : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        dir = test::make_scratch_folder();
        std::ofstream(dir + "/OLD.CST") << "old";
    }
    void TearDown() override { EXPECT_EQ(test::remove_folder(dir), 0); }

    std::vector<std::string> files() const { return test::folder_names(dir); }
};

TEST_F(FileWriter, AWriterLeftUncommittedRollsBack) {
    {
        file_writer out;
        ASSERT_EQ(hold_file(out, (dir + "/OLD.CST").c_str(), hold_mode::replace),
                  refusal::none);
        write_line(out, "new");
        EXPECT_EQ(files().size(), 2u) << "the scratch file beside the old one";
    }
    EXPECT_EQ(files(), std::vector<std::string>{"OLD.CST"});
    EXPECT_EQ(test::read_bytes(dir + "/OLD.CST"), "old");
}

TEST_F(FileWriter, ASecondHoldLetsTheFirstScratchFileGo) {
    file_writer out;
    ASSERT_EQ(hold_file(out, (dir + "/OLD.CST").c_str(), hold_mode::replace), refusal::none);
    ASSERT_EQ(hold_file(out, (dir + "/NEW.DAT").c_str(), hold_mode::create), refusal::none);
    write_line(out, "new");
    ASSERT_EQ(commit_file(out), commit_result::written);
    std::vector<std::string> names = files();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"NEW.DAT", "OLD.CST"}));
    EXPECT_EQ(test::read_bytes(dir + "/NEW.DAT"), "new\r\n");
    EXPECT_EQ(test::read_bytes(dir + "/OLD.CST"), "old");
}

TEST_F(FileWriter, AFileOverTheLimitIsRefusedBeforeAnythingIsWritten) {
    file_writer out;
    ASSERT_EQ(hold_file(out, (dir + "/OLD.CST").c_str(), hold_mode::replace), refusal::none);
    write_text(out, std::string(file_size_max - 1, 'x'));
    write_line(out, "");
    EXPECT_EQ(commit_file(out), commit_result::too_large);
    EXPECT_EQ(files(), std::vector<std::string>{"OLD.CST"});
    EXPECT_EQ(test::read_bytes(dir + "/OLD.CST"), "old");

    ASSERT_EQ(hold_file(out, (dir + "/OLD.CST").c_str(), hold_mode::replace), refusal::none);
    write_text(out, std::string(file_size_max, 'x'));
    EXPECT_EQ(commit_file(out), commit_result::written) << "exactly the limit fits";
    EXPECT_EQ(test::read_bytes(dir + "/OLD.CST").size(), file_size_max);
}

} // namespace
} // namespace costgen
