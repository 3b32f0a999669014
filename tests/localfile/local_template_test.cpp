/*
 * Feeds create_local_file with scripted keys and checks the data file it writes, its status, what
 * it prints to stdout and what the emulated screen shows. A script answers in the order of the
 * questions: four seconds values, the near zone's codes, then the regional zone's, each list
 * closed by an empty answer or Esc. The script, its position and the screen are shared globals
 * that create() resets before each run, so checks on them concern the latest run. One test passes
 * the file on to read_data_file to show that it loads into the entry table.
 */
#include "localfile/local_template.hpp"

#include "console/scripted_console.hpp"
#include "dialogue/answers.hpp"
#include "tariff/entries.hpp"
#include "tariff/reader.hpp"

#include "stage_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace costgen {
namespace {

// Just CR LF ends a line, and text after the last one is dropped: "a", CR LF, CR LF, "b" gives "a"
// and an empty line. A file that ends in CR LF gets no extra empty line.
std::vector<std::string> split_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    return lines;
}

class LocalTemplate : public test::stage_test {
  protected:
    std::string file;
    // The stdout text of the latest create(): the zone headings, the bells and the error messages.
    // The seconds prompts go to test::screen instead.
    std::string printed;

    void SetUp() override {
        // Must come first: path() builds on the folder that the base set-up makes.
        stage_test::SetUp();
        file = path("KIEL.DAT");
        answers_to_fill().town_name.assign("KIEL");
        answers_to_fill().town_area_code.assign("0431");
    }

    // Runs the stage on `keys`: four seconds answers, then the area codes of both zones.
    int create(const std::string& keys, const std::string& path) {
        test::use_script(keys);
        test::stdout_capture capture;
        int status = create_local_file(path.c_str());
        printed = capture.text();
        return status;
    }
    int create(const std::string& keys) { return create(keys, file); }
};

// Return alone accepts a default, here for all four seconds questions.
const std::string defaults = "\r\r\r\r";

TEST_F(LocalTemplate, DefaultsAndTwoNearCodesGiveTheTemplateByteForByte) {
    // After the defaults come two near codes, an empty answer that closes the near zone and
    // another that closes the regional one.
    ASSERT_EQ(create(defaults + "040\r041\r\r\r"), 0);
    std::string made = test::read_bytes(file);
    EXPECT_EQ(made, test::fixture(COSTGEN_LOCALFILE_FIXTURES "/KIEL_DEFAULTS.DAT", made));
    EXPECT_EQ(printed, "Enter area code(s) for near zone; none to exit:\n"
                       "Enter area code(s) for regional zone; none to exit:\n");
    // No key is left over, so the stage did not stop asking early.
    EXPECT_EQ(test::script_pos, test::script.size());
}

// The first answer fills the third column of the near rate line and the second answer its first
// two; the third and fourth do the same for the regional line. In the second case 999 therefore
// appears twice in the near line, and 007 is written as 7. In the last case x is refused, and Esc
// after the 7 leaves the default of 720.
TEST_F(LocalTemplate, SecondsAnswersFillTheRateLines) {
    struct {
        const char* keys;
        const char* near;
        const char* regional;
    } cases[] = {
        {"5\r\r\r\r", "RATE    720         720         5            Sekunden",
         "RATE    120         120         60           Sekunden"},
        {"\r999\r007\r1\r", "RATE    999         999         360          Sekunden",
         "RATE    1           1           7            Sekunden"},
        {"\rx\r7\x1b\r\r", "RATE    720         720         360          Sekunden",
         "RATE    120         120         60           Sekunden"},
    };
    for (auto& c : cases) {
        // Each case starts without the file, so the lines read below can only come from its own
        // run.
        unlink(file.c_str());
        ASSERT_EQ(create(std::string(c.keys) + "\r\r"), 0) << c.keys;
        std::vector<std::string> lines = split_lines(test::read_bytes(file));
        // Without area codes the file has 19 lines. A near code goes in at index 14 and moves the
        // rest down; regional codes follow at the end, from index 19.
        ASSERT_EQ(lines.size(), 19u);
        EXPECT_EQ(lines[11], c.near) << c.keys;
        EXPECT_EQ(lines[16], c.regional) << c.keys;
    }
}

// An answer that is not 1 to 999 in digits alone rings the bell and the same field is asked
// again with its default; the rates written are the accepted ones.
TEST_F(LocalTemplate, SecondsAnswersThatCannotBeMeantAreAskedAgain) {
    // The three 0x7f bytes are Backspace keys that empty the field of its default, 360. 000 is
    // digits alone but still below 1.
    for (const char* refused :
         {"0", "-5", "abc", "12x", "\x7f\x7f\x7f", "000", "+5", "x5", "5x", " 5"}) {
        unlink(file.c_str());
        // After the refused text, 45 answers the same question again, three returns take the other
        // defaults and two more close the zones.
        std::string keys = std::string(refused) + "\r" + "45\r\r\r\r\r\r";
        ASSERT_EQ(create(keys), 0) << refused;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\a'), 1) << refused;
        std::vector<std::string> lines = split_lines(test::read_bytes(file));
        ASSERT_EQ(lines.size(), 19u) << refused;
        EXPECT_EQ(lines[11], "RATE    720         720         45           Sekunden") << refused;
        // rfind with position 0 can match at the start only, so this asks whether the row begins
        // with the prompt.
        EXPECT_EQ(test::screen.rows[0].rfind("Enter seconds per unit for near zone and normal "
                                             "rate: ",
                                             0),
                  0u);
        std::string held = refused[0] == '\x7f' ? "" : refused; // typing replaces the default
        EXPECT_EQ(test::screen.rows[1], "\"" + held + "\" is not 1 to 999.") << "why, below it";
        EXPECT_EQ(test::screen.rows[2], "Enter seconds per unit for near zone and normal rate: 45 ")
            << "asked again with its default, then answered";
    }
}

TEST_F(LocalTemplate, AreaCodesUntilAnEmptyAnswerOrEsc) {
    // Esc ends a zone, whatever was typed.
    ASSERT_EQ(create(defaults + "040\x1b" + test::pause + "04331\r123456789012\r\r"), 0);
    std::vector<std::string> lines = split_lines(test::read_bytes(file));
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[13], "TIME    00:00-24:00 18:00-08:00 08:00-18:00  Zeiten");
    // An empty line where the first near code would stand.
    EXPECT_EQ(lines[14], "");
    EXPECT_EQ(lines[19], "04331");
    EXPECT_EQ(lines[20], "123456789012");
}

// Only 1 to 12 digits read back as the number line of the code typed: anything else rings
// the bell and the field is offered again holding what was typed. Esc there ends the zone.
TEST_F(LocalTemplate, AreaCodesThatWouldNotReadBackAreOfferedAgain) {
    // Typing at once replaces the text offered again, as with +49 4307, while Backspace or Home
    // first keeps it for editing. Seven Backspaces clear the seven characters of "0 43 07"; Home
    // and Delete take the letter O off O4307 before a 0 is typed.
    struct {
        const char* typed;
        const char* then; // keys at the field offered again
        // Null when the zone ends without a code.
        const char* written;
    } cases[] = {
        {"0 43 07",
         "\x7f\x7f\x7f\x7f\x7f\x7f\x7f"
         "04307\r",
         "04307"},
        {"O4307", "\x1b[H\x1b[3~0\r", "04307"},
        {"+49 4307", "04307\r", "04307"},
        {"-04307", "\x1b[H\x1b[3~\r", "04307"},
        {"abc", "040\r", "040"},
        {"RATE 0", "040\r", "040"},
        {"ALL", "040\r", "040"},
        {"04307 04308", "\x1b", nullptr},
    };
    for (auto& c : cases) {
        unlink(file.c_str());
        // The pause matters to the case that ends in Esc. In the others the next key is awaited
        // without a time limit, and scripted_read then skips the pause. The two returns close the
        // zones; after an Esc the first one already closes the regional zone.
        std::string keys = defaults + c.typed + "\r" + c.then + test::pause + "\r\r";
        ASSERT_EQ(create(keys), 0) << c.typed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\a'), 1) << c.typed;
        std::vector<std::string> lines = split_lines(test::read_bytes(file));
        if (c.written == nullptr) {
            EXPECT_EQ(lines.size(), 19u) << c.typed << ": Esc at the field offered again";
            continue;
        }
        ASSERT_EQ(lines.size(), 20u) << c.typed;
        EXPECT_EQ(lines[14], c.written) << c.typed;
    }
}

// From a keystroke file, which cannot answer again, a refused code ends the run before the
// file exists; a thirteenth digit is refused, not cut off.
TEST_F(LocalTemplate, RefusedAreaCodeFromAFileEndsTheRun) {
    for (const char* typed : {"0 43 07", "1234567890123"}) {
        test::use_script(defaults + typed + "\r\r\r", true);
        // A refusal here ends the whole process, so the stage runs in a child and its exit status
        // is looked at.
        int ended = test::in_child([&] { create_local_file(file.c_str()); });
        EXPECT_TRUE(test::exited_with(ended, 8)) << typed;
        EXPECT_EQ(test::read_bytes(file), "") << typed;
        // ls -A lists hidden names too, and test -z succeeds only when it prints nothing, so
        // status 0 means an empty folder.
        EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir + "')\"").c_str()), 0)
            << "no scratch file left";
    }
}

TEST_F(LocalTemplate, CreatedFileReadsBackIntoEntries) {
    // One date in the list gives each area code a fourth entry, DT:2512, next to the three from
    // the weekday and weekend times.
    date_list[0].assign("DT:2512");
    // 040 goes to the near zone and 0411 to the regional one, which is why their units differ
    // below: 720 and 360 against 120 and 60.
    ASSERT_EQ(create(defaults + "040\r\r0411\r\r"), 0);
    test::stdout_capture capture;
    ASSERT_EQ(read_data_file(1, file.c_str()), 0);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(
        test::table_lines(4),
        (std::vector<std::string>{"040 .....xx 00:00-24:00 720", "040 xxxxx.. 18:00-08:00 720",
                                  "040 xxxxx.. 08:00-18:00 360", "040 DT:2512 00:00-24:00 720",
                                  "0411 .....xx 00:00-24:00 120", "0411 xxxxx.. 18:00-08:00 120",
                                  "0411 xxxxx.. 08:00-18:00 60", "0411 DT:2512 00:00-24:00 120"}));
}

TEST_F(LocalTemplate, NameThatCannotBeCreatedAsksNothing) {
    mkdir((dir + "/ADIR").c_str(), 0755);
    std::pair<std::string, std::string> cases[] = {
        {dir + "/ADIR", "File exists"}, {dir + "/nowhere/KIEL.DAT", "No such file or directory"}};
    for (auto& [path, why] : cases) {
        EXPECT_EQ(create(defaults, path), 7);
        EXPECT_EQ(printed, "*** ERROR: Cannot create " + path + ".\n    " + why + "\n");
        // create() sets the position back to 0, so 0 here means that this run read no key.
        EXPECT_EQ(test::script_pos, 0u);
    }
}

} // namespace
} // namespace costgen
