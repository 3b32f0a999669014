/*
 * Runs write_cost_file on targets in a scratch folder and compares the bytes on disk, the text on
 * stdout and the returned status with exact expectations. The writer takes its contents from the
 * run's shared answers and entry table, so a test fills these before it calls write(). Besides the
 * normal output, the tests cover what must survive a write: permissions, links, and the previous
 * file when the write fails. Listings of the folder at the end show that no scratch file stays
 * behind.
 */
#include "costfile/writer.hpp"
#include "dialogue/answers.hpp"
#include "tariff/entries.hpp"

#include "stage_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace costgen {
namespace {

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// next line runs. An existing file is truncated.
void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class CostFile : public test::stage_test {
  protected:
    // The base set-up comes first because it starts the fresh run; the answers set here then show
    // up in the %Region and %Area code lines of the header.
    void SetUp() override {
        stage_test::SetUp();
        answers_to_fill().town_name.assign("KIEL");
        answers_to_fill().town_area_code.assign("0431");
    }

    // The order of the names is not relied on: tests that expect more than one sort the list
    // first.
    std::vector<std::string> files() const { return test::folder_names(dir); }

    // The rows already stand in sorted order (dates first, longer numbers before shorter, ALL last
    // in its group), so the expected lines do not depend on a sort. They cover a number of the
    // full 12 digits, the value -32768, a negative and a zero add, and empty days and time.
    static void add_small_table() {
        add_entry("0431", "DT:2512", "00:00-24:00", 720, 23);
        add_entry("ALL", "DT:0101", "00:00-24:00", 360, 0);
        add_entry("043112345678", ".....xx", "00:00-24:00", 720, 23);
        add_entry("0431", "xxxxx..", "08:00-18:00", -32768, -5);
        add_entry("ALL", "", "", 42, 0);
    }

    int write(const std::string& target, std::string* out = nullptr) {
        test::stdout_capture capture;
        int status = write_cost_file(target.c_str(), "", "");
        std::string printed = capture.text();
        if (out) *out = printed;
        return status;
    }
};

// Read during static initialisation, before the first test runs, so a fixture remade in the same
// process is not seen by the tests that compare with this copy.
const std::string fixture = test::read_bytes(COSTGEN_FIXTURES "/SMALL.CST");

// The fixture is this test's output, remade by it on request (test::fixture).
TEST_F(CostFile, WritesHeaderAndFixedColumnLinesByteForByte) {
    add_small_table();
    std::string out;
    ASSERT_EQ(write(path("KIEL.CST"), &out), 0);
    EXPECT_EQ(out, "Writing " + path("KIEL.CST") + " . . .\n");
    std::string made = test::read_bytes(path("KIEL.CST"));
    EXPECT_EQ(made, test::fixture(COSTGEN_FIXTURES "/SMALL.CST", made));
    EXPECT_EQ(files(), std::vector<std::string>{"KIEL.CST"}) << "no temporary file left";
}

TEST_F(CostFile, EmptyTableGivesTheTwentyHeaderLines) {
    answers_to_fill().town_name.clear();
    answers_to_fill().town_area_code.clear();
    ASSERT_EQ(write(path("GERMAN.CST")), 0);
    // The header is all that stands before the first entry line. Two spaces after 0431 pick out
    // that line, because in the header's own area code line a CR follows the number at once.
    std::string header = fixture.substr(0, fixture.find("0431  "));
    std::size_t region = header.find("%Region:    KIEL\r\n");
    // 18 is the whole old line: 12 for the label with its spaces, 4 for KIEL, 2 for CR LF. The
    // spaces after the label stay when the answer is empty.
    header.replace(region, 18, "%Region:    \r\n");
    header.replace(header.find("%Area code: 0431\r\n"), 18, "%Area code: \r\n");
    std::string made = test::read_bytes(path("GERMAN.CST"));
    EXPECT_EQ(made, header);
    // As many as the layout declares, which the end-to-end tests count on.
    EXPECT_EQ(static_cast<std::size_t>(std::count(made.begin(), made.end(), '\n')),
              cost_file_header_lines());
}

TEST_F(CostFile, ReplacesAnExistingFileWholeAndKeepsItsPermissions) {
    // Far longer than the new file, so a tail left over from the old contents would show in the
    // comparison.
    write_bytes(path("KIEL.CST"), std::string(100000, 'x'));
    chmod(path("KIEL.CST").c_str(), 0640);
    add_small_table();
    ASSERT_EQ(write(path("KIEL.CST")), 0);
    EXPECT_EQ(test::read_bytes(path("KIEL.CST")), fixture);
    struct stat st;
    stat(path("KIEL.CST").c_str(), &st);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A cost file name that is a link is written through: the link stays, its final target gets
// the new costs (and is made when the link dangles).
TEST_F(CostFile, WritesThroughLinksToTheirFinalTarget) {
    // Filled once and written in each case below, so writing must leave the table as it was.
    add_small_table();
    mkdir(path("real").c_str(), 0755);
    // A relative link counts from the folder the link is in: real/MID.CST holds HOST.CST and so
    // leads to real/HOST.CST.
    struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // link name, what it holds
        std::string target;
        bool target_exists;
    } cases[] = {
        {"link", {{"KIEL.CST", "real/HOST.CST"}}, "real/HOST.CST", true},
        {"absolute link", {{"KIEL.CST", path("real/HOST.CST")}}, "real/HOST.CST", true},
        {"dangling link", {{"KIEL.CST", "real/NEW.CST"}}, "real/NEW.CST", false},
        {"link to a link",
         {{"KIEL.CST", "real/MID.CST"}, {"real/MID.CST", "HOST.CST"}},
         "real/HOST.CST",
         true},
    };
    for (auto& c : cases) {
        // unlink removes a link itself, not its target. Without this, symlink would fail on a name
        // left by the case before.
        for (const char* f : {"KIEL.CST", "real/MID.CST", "real/HOST.CST", "real/NEW.CST"})
            unlink(path(f).c_str());
        for (auto& [link, to] : c.links)
            ASSERT_EQ(symlink(to.c_str(), path(link).c_str()), 0) << c.name;
        if (c.target_exists) write_bytes(path(c.target), "old costs\r\n");
        ASSERT_EQ(write(path("KIEL.CST")), 0) << c.name;
        EXPECT_EQ(test::read_bytes(path(c.target)), fixture) << c.name;
        for (auto& [link, to] : c.links) {
            // lstat looks at the link; stat would follow it and report the target's type.
            struct stat st;
            ASSERT_EQ(lstat(path(link).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.name << ": " << link << " stays a link";
        }
    }
    std::vector<std::string> left = files();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"KIEL.CST", "real"})) << "no scratch file left";
}

TEST_F(CostFile, NeverPassesOnSetuidSetgidOrSticky) {
    write_bytes(path("KIEL.CST"), "old\r\n");
    // All three special bits on top of 0755, of which just the ordinary permissions may come
    // through.
    chmod(path("KIEL.CST").c_str(), 07755);
    ASSERT_EQ(write(path("KIEL.CST")), 0);
    struct stat st;
    stat(path("KIEL.CST").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, geteuid());
}

TEST_F(CostFile, NameThatCannotBeOpenedIsStatusSeven) {
    mkdir(path("ADIR.CST").c_str(), 0755);
    // Two links that point at each other never reach a file, so opening either gives the system's
    // error for too many links.
    ASSERT_EQ(symlink("LOOP2.CST", path("LOOP1.CST").c_str()), 0);
    ASSERT_EQ(symlink("LOOP1.CST", path("LOOP2.CST").c_str()), 0);
    std::pair<std::string, std::string> cases[] = {
        {path("ADIR.CST"), "it is a folder"},
        {path("nowhere/KIEL.CST"), "No such file or directory"},
        {std::string(), "No such file or directory"},
        {path("LOOP1.CST"), "Too many levels of symbolic links"}};
    for (auto& [target, why] : cases) {
        std::string out;
        EXPECT_EQ(write(target, &out), 7);
        // The whole output is compared: a name that cannot be opened gets no "Writing" line before
        // the error.
        EXPECT_EQ(out, "*** ERROR: Opening file " + target + ".\n    " + why + "\n");
    }
    std::vector<std::string> left = files();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"ADIR.CST", "LOOP1.CST", "LOOP2.CST"}));
}

// A file-size limit makes the write fail part way; the child process keeps the limit to itself.
TEST_F(CostFile, WriteFailureKeepsThePreviousFileAndIsStatusSeven) {
    const std::string previous = "previous cost file\r\n";
    write_bytes(path("KIEL.CST"), previous);
    // Each line holds at least 26 characters of field text and CR LF, so 1199 of them need over
    // 33,000 bytes, well past the limit of 20,000 set below.
    for (int i = 0; i < 1199; ++i)
        add_entry("0431", "xxxxx..", "08:00-18:00", 60, 23);

    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        // By default SIGXFSZ kills the process. Ignored, it lets the write fail with an error that
        // the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{20000, 20000};
        setrlimit(RLIMIT_FSIZE, &limit);
        int status = write_cost_file(path("KIEL.CST").c_str(), "", "");
        // _exit does not flush stdio, so the text must be pushed into the pipe first. Leaving by
        // _exit also keeps the child from running the rest of the test program.
        std::fflush(stdout);
        _exit(status);
    }
    // While the parent held a write end of its own, the read below could never see end of file if
    // the child printed nothing.
    close(pipe_fds[1]);
    char buffer[512];
    ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    close(pipe_fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // The exit status has a meaning only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 7);
    std::string out(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
    EXPECT_EQ(out, "Writing " + path("KIEL.CST") + " . . .\n*** ERROR: Writing file " +
                       path("KIEL.CST") + ".\n    File too large\n");
    EXPECT_EQ(test::read_bytes(path("KIEL.CST")), previous);
    EXPECT_EQ(files(), std::vector<std::string>{"KIEL.CST"});
}

} // namespace
} // namespace costgen
