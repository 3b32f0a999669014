/*
 * The tests write tariff data files as text, have read_data_file read them, and compare the
 * status, what was printed and the rows of the entry table. The reader works on state shared by
 * the whole process: the entry table and its count, the date list, the rate set and the answers,
 * all of which carry over from one read to the next. Some tests lean on that to read a default
 * file and then a local one, while loops over unrelated contents go back to a fresh run first. The
 * last two tests call read_data_file directly, being about names and kinds of file rather than
 * content.
 */
#include "tariff/reader.hpp"

#include "dialogue/answers.hpp"
#include "stage_test.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace costgen {
namespace {

// Read by columns: the nth values of RATE, DAYS and TIME together make period n, so a number line
// after these three lines gives three entries.
const char* three_periods = "RATE 720 720 360\n"
                            "DAYS .....xx xxxxx.. xxxxx..\n"
                            "TIME 00:00-24:00 18:00-08:00 08:00-18:00\n";

// Reading appends, and read() clears nothing beforehand, so a second read in one test meets the
// entries, dates, units and texts of the first. Call reset() between cases that must not influence
// each other, or set entry_count to 0 where only the entries should go and the rest must stay. The
// base class starts each test on a fresh run.
class DataFile : public test::stage_test {
  protected:
    // Output of the latest read() only; each call replaces it.
    std::string printed;

    static void reset() { start_fresh_run(); }

    // Reads `content` as a data file; the default data file when holiday_flag is 0.
    int read(const std::string& content, int holiday_flag = 0) {
        // The stream is a temporary, so the file is flushed and closed at the end of the next
        // statement, before the reader opens it. Binary mode and a std::string as content keep CR,
        // Ctrl-Z and zero bytes just as the test gave them.
        std::string path = this->path("DATA.DAT");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        test::stdout_capture capture;
        int status = read_data_file(holiday_flag, path.c_str());
        printed = capture.text();
        return status;
    }
};

using rows = std::vector<std::string>;

// No UNIT line is given, so the 23 in each row is the value a fresh run starts with. The word
// after the number does not reach the entry.
TEST_F(DataFile, ThreePeriodTariffGivesOneEntryPerPeriod) {
    EXPECT_EQ(read(std::string(three_periods) + "040 Hamburg\n"), 0);
    EXPECT_EQ(test::table_lines(),
              (rows{"040 .....xx 00:00-24:00 720 23", "040 xxxxx.. 18:00-08:00 720 23",
                    "040 xxxxx.. 08:00-18:00 360 23"}));
    EXPECT_EQ(printed, "");
}

// Three rates come before the first word, so three periods are in force and the DAYS and TIME
// words from the fourth column on are not taken as values. The CR must not become part of "040"
// either.
TEST_F(DataFile, TemplateLinesReadBackWithoutTheirTrailingWords) {
    std::string file = "Nahzone : (siehe \x99rtliches)\r\n"
                       "RATE    720         720         360          Sekunden\r\n"
                       "DAYS    .....xx     xxxxx..     xxxxx..      Sa/So, Mo-Fr, Mo-Fr\r\n"
                       "TIME    00:00-24:00 18:00-08:00 08:00-18:00  Zeiten\r\n"
                       "040\r\n";
    EXPECT_EQ(read(file), 0);
    EXPECT_EQ(test::table_lines(),
              (rows{"040 .....xx 00:00-24:00 720 23", "040 xxxxx.. 18:00-08:00 720 23",
                    "040 xxxxx.. 08:00-18:00 360 23"}));
}

// The periods in force are the leading values of the RATE line that begin as a number above 0; the
// first word that does not ends them. "720 abc 360" therefore gives one period, and the 360 is not
// picked up later. A number counts up to its first non-digit, so "12x" is 12, and "RATES" passes
// for the keyword.
TEST_F(DataFile, WhichPeriodsAreInForce) {
    struct {
        const char* rate_line;
        rows expected;
    } cases[] = {
        {"RATE 720 abc 360", {"01 a t1 720 23"}},
        {"RATE 720 360 Sekunden 120", {"01 a t1 720 23", "01 b t2 360 23"}},
        {"RATE 720 360 2", {"01 a t1 720 23", "01 b t2 360 23", "01 c t3 2 23"}},
        {"RATES 60", {"01 a t1 60 23"}},
        {"RATE +7 12x", {"01 a t1 7 23", "01 b t2 12 23"}},
        {"RATE 32767", {"01 a t1 32767 23"}},
    };
    for (auto& c : cases) {
        reset();
        std::string file = std::string(c.rate_line) + "\nDAYS a b c\nTIME t1 t2 t3\n01\n";
        EXPECT_EQ(read(file), 0) << c.rate_line;
        EXPECT_EQ(test::table_lines(), c.expected) << c.rate_line;
    }
}

// Rates of the periods in force and units that would wrap in 16 bits, or that are below 0,
// are errors rather than some other number in the cost file; words after the periods in
// force may be a comment, whatever they say.
TEST_F(DataFile, RatesAndUnitsOutsideZeroTo32767) {
    const char* bad_rate = "*** ERROR: Invalid RATE parameter(s) in line 1.\n";
    const char* bad_unit = "*** ERROR: Invalid UNIT parameter in line 1.\n";
    // Without DAYS and TIME both texts are empty, which leaves three spaces between number and
    // rate in the expected rows; units of 0 leave the last column empty. In "RATE 60 0 -5" the 0
    // already ends the periods in force, so the -5 counts as comment and is no error. Unchecked,
    // 70000 would wrap to 4464 in 16 bits and look like a real rate.
    struct {
        const char* line;
        int status;
        const char* message = "";
        rows expected = {}; // the entries of "01", when the line is accepted
    } cases[] = {
        {.line = "RATE 60 -5", .status = 3, .message = bad_rate},
        {.line = "RATE 60 32768", .status = 3, .message = bad_rate},
        {.line = "RATE 60 65536", .status = 3, .message = bad_rate}, // would wrap to 0
        {.line = "RATE 60 70000", .status = 3, .message = bad_rate},
        {.line = "RATE 60 99999", .status = 3, .message = bad_rate},
        {.line = "RATE 60 -0032768", .status = 3, .message = bad_rate},
        {.line = "RATE 720 360 Sekunden 70000",
         .status = 0,
         .expected = {"01   720 23", "01   360 23"}},
        {.line = "RATE 42 42 21 seconds -5%",
         .status = 0,
         .expected = {"01   42 23", "01   42 23", "01   21 23"}},
        {.line = "RATE 60 0 -5", .status = 0, .expected = {"01   60 23"}},
        {.line = "UNIT 32767\nRATE 60", .status = 0, .expected = {"01   60 32767"}},
        {.line = "UNIT 0\nRATE 60", .status = 0, .expected = {"01   60 "}},
        {.line = "UNIT Pfennig\nRATE 60", .status = 0, .expected = {"01   60 "}},
        {.line = "UNIT\nRATE 60", .status = 0, .expected = {"01   60 "}}, // no value: 0
        {.line = "UNIT 40000\nRATE 60", .status = 9, .message = bad_unit},
        {.line = "UNIT 99999\nRATE 60", .status = 9, .message = bad_unit},
        {.line = "UNIT -1\nRATE 60", .status = 9, .message = bad_unit},
    };
    for (auto& c : cases) {
        reset();
        EXPECT_EQ(read(std::string(c.line) + "\n01\n"), c.status) << c.line;
        EXPECT_EQ(printed, c.message) << c.line;
        // For a refused line the expected rows stay empty: reading stops there, so the "01" after
        // it is never reached.
        EXPECT_EQ(test::table_lines(), c.expected) << c.line;
    }
}

// Lines the reader does not recognise are passed over silently with status 0, not reported as
// errors.
TEST_F(DataFile, LinesThatProduceNothing) {
    using namespace std::string_literals;
    // The zero byte stands in a literal of its own because "\0040" would be read as the octal
    // escape \004 followed by "0". The s suffix covers the whole joined literal and keeps its
    // length; a plain C string would end at the zero byte.
    const std::string cases[] = {
        "040\nRATE 60\n",                  // number line before the file's RATE line
        " RATE 60\n040\n",                 // indented keyword
        "rate 60\n040\n",                  // lower-case keyword
        "Alle Nummern\nRATE 60\nAl 040\n", // comments
        "RATE 60\nAL 040\nALT\nAL\n",      // only ALL begins the line for every number
        "RATE 60\n"
        "\0"
        "040\n"s, // a zero byte ends the line at once
    };
    for (const std::string& c : cases) {
        reset();
        EXPECT_EQ(read(c), 0) << c;
        EXPECT_EQ(test::table_lines(), rows{}) << c;
    }
}

// The second DAYS line overwrites a and b with x and y and clears the c it has no value for. The
// later RATE line changes the rates but leaves the days alone, so period 3 still shows empty days.
TEST_F(DataFile, FewerDaysThanPeriodsEmptiesTheNextOnly) {
    EXPECT_EQ(read("RATE 1 2 3\nDAYS a b c\nDAYS x y\nRATE 1 2 3 4\n01\n"), 0);
    EXPECT_EQ(test::table_lines(), (rows{"01 x  1 23", "01 y  2 23", "01   3 23", "01   4 23"}));
}

TEST_F(DataFile, DefaultFileWithoutDaysOrTimeGivesEmptyTexts) {
    EXPECT_EQ(read("UNIT 0\nRATE 42\nALL\n"), 0);
    EXPECT_EQ(test::table_lines(), rows{"ALL   42 "});
}

// Words in a DATE line that do not start with a digit, like the x here, are skipped. Holiday
// entries take the rate of the first period, 720, and always the whole day as their time.
TEST_F(DataFile, HolidayEntriesFollowTheDateLineOfTheDefaultFile) {
    ASSERT_EQ(read("UNIT 12\nDATE 2512 0101 x 0310\nRATE 42 21\nDAYS .....xx xxxxx..\n"
                   "TIME 00:00-24:00 08:00-18:00\nALL\n"),
              0);
    EXPECT_EQ(entry_count, 2) << "no holiday entries from the default data file";
    // Only the entries go; the dates, units, days and times of the default file must stay for the
    // local file to use.
    entry_count = 0;
    ASSERT_EQ(read("RATE 720 360\n040\n", 1), 0);
    EXPECT_EQ(test::table_lines(),
              (rows{"040 .....xx 00:00-24:00 720 12", "040 xxxxx.. 08:00-18:00 360 12",
                    "040 DT:2512 00:00-24:00 720 12", "040 DT:0101 00:00-24:00 720 12",
                    "040 DT:0310 00:00-24:00 720 12"}));

    // The date list is still filled in these cases, so the missing holiday entries come from the
    // host version or from having a single period in force. In "720 0 360" the 0 ends the periods
    // after the first.
    struct {
        int version;
        const char* local;
    } without[] = {{109, "RATE 720 360\n040\n"},
                   {1, "RATE 720 360\n040\n"},
                   {110, "RATE 720\n040\n"},
                   {110, "RATE 720 0 360\n040\n"}};
    for (auto& c : without) {
        entry_count = 0;
        answers_to_fill().host_version = static_cast<std::int16_t>(c.version);
        ASSERT_EQ(read(c.local, 1), 0);
        for (const std::string& e : test::table_lines())
            EXPECT_EQ(e.find("DT:"), std::string::npos) << e;
    }
}

// Each keyword line between two number lines changes the entries of the second one only.
TEST_F(DataFile, EveryKeywordLineChangesTheNumberLinesAfterIt) {
    // The tested line is put between "01" and "02". The rows of "01" must come out the same in
    // every case, since an entry takes its values when its number line is read and later lines do
    // not reach back to it.
    const std::string before = "UNIT 5\nDATE 0101\nRATE 60 30\nDAYS .....xx xxxxx..\n"
                               "TIME 00:00-24:00 08:00-18:00\n01\n";
    const std::string first = "01 .....xx 00:00-24:00 60 5|01 xxxxx.. 08:00-18:00 30 5|"
                              "01 DT:0101 00:00-24:00 60 5|";
    // "RATE 90" leaves one period in force, so the holiday entry disappears along with the second
    // row. A new DAYS line with one value empties the days of period 2, and a new TIME line does
    // not alter the holiday entry's 00:00-24:00. The comment line is the control: it changes
    // nothing.
    struct {
        const char* change;
        const char* second;
    } cases[] = {
        {"UNIT 7", "02 .....xx 00:00-24:00 60 7|02 xxxxx.. 08:00-18:00 30 7|"
                   "02 DT:0101 00:00-24:00 60 7|"},
        {"DATE 2512 2612", "02 .....xx 00:00-24:00 60 5|02 xxxxx.. 08:00-18:00 30 5|"
                           "02 DT:2512 00:00-24:00 60 5|02 DT:2612 00:00-24:00 60 5|"},
        {"RATE 90", "02 .....xx 00:00-24:00 90 5|"},
        {"DAYS xxxxxxx", "02 xxxxxxx 00:00-24:00 60 5|02  08:00-18:00 30 5|"
                         "02 DT:0101 00:00-24:00 60 5|"},
        {"TIME 00:00-12:00 12:00-24:00", "02 .....xx 00:00-12:00 60 5|"
                                         "02 xxxxx.. 12:00-24:00 30 5|"
                                         "02 DT:0101 00:00-24:00 60 5|"},
        {"; a comment", "02 .....xx 00:00-24:00 60 5|02 xxxxx.. 08:00-18:00 30 5|"
                        "02 DT:0101 00:00-24:00 60 5|"},
    };
    for (const auto& c : cases) {
        // Without this, the units, dates and texts changed by one case would show up in the next.
        start_fresh_run();
        ASSERT_EQ(read(before + c.change + "\n02\n", 1), 0) << c.change;
        std::string got;
        for (const std::string& line : test::table_lines())
            got += line + "|";
        EXPECT_EQ(got, first + c.second) << c.change;
    }
}

TEST_F(DataFile, DateLineHoldsTwentyDatesAndReplacesTheList) {
    std::string dates = "DATE";
    for (int i = 1; i <= 25; ++i)
        dates += " " + std::to_string(1000 + i);
    // The dates run from 1001 to 1025, so the twentieth is 1020. The final "12" is too short for a
    // date and would give status 2 if it were looked at.
    EXPECT_EQ(read(dates + " 12\n"), 0) << "tokens after the twentieth are not looked at";
    EXPECT_EQ(date_list[19].view(), "DT:1020");
    // There is deliberately no reset before this read: one new date must replace all twenty, not
    // just overwrite the first.
    EXPECT_EQ(read("DATE 0101\nRATE 1 2\n5\n", 1), 0);
    EXPECT_EQ(date_list[0].view(), "DT:0101");
    EXPECT_TRUE(date_list[1].empty());
    EXPECT_EQ(test::table_lines().back(), "5 DT:0101 00:00-24:00 1 23");
}

TEST_F(DataFile, CarriesTheTariffTextsButNotTheRatesIntoTheNextFile) {
    ASSERT_EQ(read("UNIT 15\n" + std::string(three_periods) + "DATE 2512\n"), 0);
    // DAYS before this file's RATE line changes nothing, even with a bad value.
    ASSERT_EQ(read("DAYS toolongvalue\n030\nRATE 60 120\n030\n", 1), 0);
    // The second file has two rates, so only the first two of the three carried columns are used
    // and 08:00-18:00 does not appear. The first "030" gives no entry, because the rates of the
    // earlier file do not count until this file has its own RATE line.
    EXPECT_EQ(test::table_lines(),
              (rows{"030 .....xx 00:00-24:00 60 15", "030 xxxxx.. 18:00-08:00 120 15",
                    "030 DT:2512 00:00-24:00 60 15"}));
}

// A DATE word that starts with a digit must have exactly four of them, so 251 and 01012 fail while
// "new" is skipped. Days hold at most 7 characters and times at most 11: ".....xxx" has 8,
// "00:00-24:000" has 12. Blank and unrecognised lines count in the line number.
TEST_F(DataFile, ErrorsNameTheirLineAndStopTheReading) {
    struct {
        const char* file;
        int status;
        const char* message;
    } cases[] = {
        {.file = "DATE 0101 new 251\n",
         .status = 2,
         .message = "*** ERROR: Invalid DATE parameter in line 1.\n"},
        {.file = "\nDATE 01012\n",
         .status = 2,
         .message = "*** ERROR: Invalid DATE parameter in line 2.\n"},
        {.file = "RATE Sekunden 60\n",
         .status = 3,
         .message = "*** ERROR: Invalid RATE parameter(s) in line 1.\n"},
        {.file = "x\ny\nRATE\n",
         .status = 3,
         .message = "*** ERROR: Invalid RATE parameter(s) in line 3.\n"},
        {.file = "RATE 1 2\nDAYS .....xxx\n",
         .status = 4,
         .message = "*** ERROR: Invalid DAYS parameter in line 2.\n"},
        {.file = "RATE 1\nTIME 00:00-24:000\n",
         .status = 5,
         .message = "*** ERROR: Invalid TIME parameter in line 2.\n"},
        {.file = "RATE 1 2\nDAYS a bbbbbbbb\n01\n",
         .status = 4,
         .message = "*** ERROR: Invalid DAYS parameter in line 2.\n"},
    };
    for (auto& c : cases) {
        reset();
        EXPECT_EQ(read(c.file), c.status) << c.file;
        EXPECT_EQ(printed, c.message) << c.file;
        EXPECT_EQ(entry_count, 0) << "reading stops at the error";
    }
    // The last case above already stored "a", so only a fresh run proves that the value checked
    // below comes from this read.
    reset();
    EXPECT_EQ(read("RATE 1 2\nDAYS a bbbbbbbb\n"), 4);
    EXPECT_EQ(rate_set[0].days.view(), "a") << "values before the bad one stay";
}

TEST_F(DataFile, LongLinesCountAsOneLineAndOnlyTheirStartIsRead) {
    // "Comment " and the dashes make exactly 255 characters. Were the rest taken as a new line,
    // its 0123 would become an entry where the comment comes a second time, after the RATE line.
    std::string comment = "Comment " + std::string(247, '-') + "0123 RATE 1\n"; // tail past 255
    std::string padded = "040" + std::string(300, ' ') + "041\n";
    std::string exact = std::string(255, '#') + "\n";
    EXPECT_EQ(read(comment + "RATE 5\n" + padded + exact + comment + "DAYS 12345678\n"), 4);
    EXPECT_EQ(printed, "*** ERROR: Invalid DAYS parameter in line 6.\n");
    EXPECT_EQ(test::table_lines(), rows{"040   5 23"});
}

TEST_F(DataFile, LastLineWithoutLineFeedIsRead) {
    EXPECT_EQ(read("RATE 60\n040\n041"), 0);
    EXPECT_EQ(test::table_lines(), (rows{"040   60 23", "041   60 23"}));
    // A keyword line at the very end is handled too: its nine characters are one of the ways to
    // get status 4.
    EXPECT_EQ(read("RATE 60\nDAYS 123456789"), 4);
}

// As DOS and old editors write text: CR LF, a CR alone, and the line numbers as the user
// counts them.
TEST_F(DataFile, LinesEndWithLfCrLfOrACrAlone) {
    struct {
        const char* file;
        rows lines;
    } cases[] = {
        {"RATE 60\r\n040\r\n041\r\n", {"040   60 23", "041   60 23"}},
        {"RATE 60\r040\r041\r", {"040   60 23", "041   60 23"}},
        {"RATE 60\r040\n041\r\n\r042", {"040   60 23", "041   60 23", "042   60 23"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        reset();
        EXPECT_EQ(read(c.file), 0);
        EXPECT_EQ(test::table_lines(), c.lines);
    }
    // A file of CR-ended lines, longer than one line may be: every line is read.
    reset();
    // This comes to 508 bytes without a single line feed, so a reader that splits only at LF would
    // see one overlong line and lose the numbers.
    std::string long_file = "RATE 60\r";
    for (int i = 0; i < 100; ++i)
        long_file += std::to_string(1000 + i) + "\r";
    EXPECT_EQ(read(long_file), 0);
    EXPECT_EQ(entry_count, 100);
    EXPECT_EQ(read("RATE 60\r\n\r\rDAYS 123456789\r"), 4);
    EXPECT_EQ(printed, "*** ERROR: Invalid DAYS parameter in line 4.\n");
}

// A Ctrl-Z ends the file, as it ends DOS text: what follows it is not read, and said where
// more than white space follows.
TEST_F(DataFile, ACtrlZEndsTheFile) {
    // The Ctrl-Z also ends the line it stands in, so the number before it still gives an entry. A
    // further Ctrl-Z after the first counts as nothing worth a warning, and the warning itself
    // leaves the status at 0.
    struct {
        const char* file;
        rows lines;
        const char* printed;
    } cases[] = {
        {"RATE 60\r\n04331\x1a", {"04331   60 23"}, ""},
        {"RATE 60\r\n04331\r\n\x1a", {"04331   60 23"}, ""},
        {"RATE 60\r\n04331\x1a\x1a\r\n  \0\0", {"04331   60 23"}, ""},
        {"RATE 60\n040\x1a\n041\n", {"040   60 23"}, "WARNING: Ctrl-Z in line 2 ends the file.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        reset();
        EXPECT_EQ(read(c.file), 0);
        EXPECT_EQ(test::table_lines(), c.lines);
        EXPECT_EQ(printed, c.printed);
    }
}

// A number may have 12 characters. The 13 of "0123456789012" and of "ALLNUMBERSXYZ", which counts
// as a number line because it begins with ALL, are too many; such a line is skipped whole, not
// shortened, and reading goes on with status 0.
TEST_F(DataFile, NumberTooLongIsSkippedWithAWarning) {
    EXPECT_EQ(read("RATE 60\n0123456789012\n012345678901\nALLNUMBERSXYZ\n"), 0);
    EXPECT_EQ(printed,
              "WARNING: Number too long in line 2.\nWARNING: Number too long in line 4.\n");
    EXPECT_EQ(test::table_lines(), rows{"012345678901   60 23"});
}

TEST_F(DataFile, AZeroByteThatCutsALineIsWarnedOfByItsLine) {
    using namespace std::string_literals;
    // What follows the zero byte is not read; only white space and zero bytes there (padding)
    // cut nothing worth a word.
    std::string file = "RATE    720\0        720\n"s + "DAYS .....xx\0 \0\r\n"s +
                       "TIME 00:00-24:00\n"s + "040\0\0\0\n"s + "\0\0\0\0\n"s;
    EXPECT_EQ(read(file), 0);
    EXPECT_EQ(test::table_lines(), rows{"040 .....xx 00:00-24:00 720 23"});
    EXPECT_EQ(printed, "WARNING: Zero byte in line 1.\n");
}

// 399 numbers with 3 periods make 1197 entries. Two more reach 1199 and are accepted; three more
// would reach 1200 and give status 6.
TEST_F(DataFile, TableLimitCountsEntriesNotRefusals) {
    std::string file = "RATE 1 2 3\n";
    for (int i = 0; i < 399; ++i)
        file += std::to_string(1000 + i) + "\n";
    EXPECT_EQ(read(file), 0);
    EXPECT_EQ(entry_count, 1197);
    EXPECT_EQ(read("RATE 1 2\n9\n"), 0) << "1199 entries still make a cost file";
    // Puts the table back just below its limit without reading the long file again; the slots
    // below 1197 are still filled.
    entry_count = 1197;
    EXPECT_EQ(read("RATE 1 2 3\n9\nRATE 1\n"), 6) << "exactly full is too many";
    EXPECT_EQ(printed, "*** ERROR: Too many entries in cost file.\n");
    entry_count = 1197;
    // The DAYS line alone would give status 4; the full table wins.
    EXPECT_EQ(read("RATE 1 2 3\n9\nDAYS 123456789\n"), 6) << "replaces the error status";
}

// Only a regular file is read, and anything else is refused at once: a FIFO would block the
// open, /dev/zero would never end. A link counts as what it points to.
TEST_F(DataFile, NamesThatAreNoRegularFileAreRefusedAtOnce) {
    ASSERT_EQ(mkfifo(path("FIFO").c_str(), 0644), 0);
    // A socket's name holds at most sun_path's 108 bytes: it is bound from inside its folder,
    // however long the folder's name is.
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(std::snprintf(address.sun_path, sizeof address.sun_path, "SOCKET"),
              static_cast<int>(sizeof address.sun_path));
    // Keeps a handle on the current folder, so that fchdir can return to it whatever its path is.
    int here = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(here, 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The result is only stored here and checked after the return; an assertion failing at this
    // point would leave the process, and the tests after it, inside the scratch folder.
    int bound = bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ASSERT_EQ(fchdir(here), 0);
    close(here);
    ASSERT_EQ(bound, 0) << std::strerror(errno);
    mkdir(path("FOLDER").c_str(), 0755);
    std::ofstream(path("REGULAR")) << "RATE 60\n040\n";
    // The regular file is the control: it must be read both directly and through the link, which
    // shows that being a link is no ground for refusal.
    struct {
        std::string target;
        int status;
        std::string why; // the line after the error
    } kinds[] = {{path("FIFO"), 1, "it is a FIFO"},
                 {"/dev/zero", 1, "it is a character device"},
                 {"/dev/urandom", 1, "it is a character device"},
                 {path("SOCKET"), 1, "it is a socket"},
                 {path("FOLDER"), 1, "it is a folder"},
                 {path("REGULAR"), 0, ""}};
    for (auto& kind : kinds) {
        std::string link = path("LINK");
        // symlink fails if the name exists, so the link of the previous kind has to go first. In
        // the first round there is nothing to remove, and the result is ignored.
        unlink(link.c_str());
        ASSERT_EQ(symlink(kind.target.c_str(), link.c_str()), 0);
        for (const std::string& name : {kind.target, link}) {
            // In a child with a deadline: a name that blocks fails this test within a second,
            // not only CTest's run at its timeout.
            int ended = test::in_child([&] {
                // If the read blocks, SIGALRM ends the child, and the check for exit status 0 then
                // fails.
                alarm(1);
                reset();
                test::stdout_capture capture;
                int status = read_data_file(0, name.c_str());
                std::string out = capture.text();
                // The message must carry the name as it was passed, so for a link it is the link's
                // name and not its target's.
                bool as_expected =
                    status == kind.status && entry_count == (kind.status == 0 ? 1 : 0) &&
                    out == (kind.status == 0
                                ? ""
                                : "*** ERROR: Reading file " + name + ".\n    " + kind.why + "\n");
                // Leaves the child at once, without running destructors or exit handlers that
                // belong to the test process.
                std::_Exit(as_expected ? 0 : 1);
            });
            EXPECT_TRUE(test::exited_with(ended, 0)) << name;
        }
    }
    close(sock);
}

// A file that cannot be opened is "not found", and the line after it says why.
TEST_F(DataFile, FilesThatCannotBeOpened) {
    std::ofstream(path("SECRET.DAT")) << "RATE 60\n040\n";
    chmod(path("SECRET.DAT").c_str(), 0);
    // An ordinary file used as a folder in the path below, which makes the open fail with "Not a
    // directory".
    std::ofstream(path("FILE")) << "";
    struct {
        std::string name;
        std::string why;
    } cases[] = {
        {path("MISSING.DAT"), "No such file or directory"},
        {path("FILE/IN.DAT"), "Not a directory"},
        {"~/LOCAL.DAT", "No such file or directory (~ names a folder here, not your home folder)"},
        // Root reads whatever the permission bits say.
        {path("SECRET.DAT"), geteuid() == 0 ? "" : "Permission denied"},
    };
    for (auto& c : cases) {
        // An empty reason marks a case that cannot fail for the current user and is left out.
        if (c.why.empty()) continue;
        test::stdout_capture capture;
        // The status is 1, the same as for a name of the wrong kind; only the printed text tells
        // the two apart.
        EXPECT_EQ(read_data_file(0, c.name.c_str()), 1);
        EXPECT_EQ(capture.text(), "*** ERROR: File " + c.name + " not found.\n    " + c.why + "\n");
    }
}

} // namespace
} // namespace costgen
