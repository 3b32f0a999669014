#include "driver/generator.hpp"

#include "common/answers.hpp"
#include "common/exit_status.hpp"
#include "common/messages.hpp"
#include "common/process.hpp"
#include "common/version.hpp"
#include "console/console.hpp"
#include "costfile/writer.hpp"
#include "tariff/entries.hpp"
#include "tariff/fresh_run.hpp"
#include "tariff/local_template.hpp"
#include "tariff/reader.hpp"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace costgen {

namespace {

// Anything of that name counts, a directory or a dangling link too; so does a name that
// cannot be looked at, which is no file to create either.
bool name_exists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// The host's world knows no case, so names are used in upper case; here only the name's
// last part is, so that a file in a folder of any name can be given.
void ask_file_name(std::string_view prompt, fixed_text<40>& name) {
    edit_field(39, prompt, name.storage());
    std::size_t slash = name.view().rfind('/');
    upper_case(name, slash == std::string_view::npos ? 0 : slash + 1);
}

void offer_to_create(const fixed_text<40>& local_name) {
    char question[96];
    std::snprintf(question, sizeof question, "Local file %s does not exist. Create (Y/N)? ",
                  local_name.c_str());
    ask_question(question);
    key_code key;
    for (;;) {
        key = read_key();
        bool yes_or_no = key == 'Y' || key == 'y' || key == 'N' || key == 'n';
        if (yes_or_no && take_line_end()) break;
        // On a terminal other keys do nothing; a keystroke file must answer Y or N alone.
        refuse_key("Create (Y/N)?", key, "Y or N");
    }
    const char echo[] = {to_upper(static_cast<char>(key)), '\n', '\0'};
    tell_user(echo);
    if (echo[0] == 'Y') create_local_file(local_name.c_str());
}

// The default data file: a name without a folder that the current folder does not hold is
// looked for among the installed sample data, so an installed program runs anywhere. A file
// in the current folder always wins; when neither exists, the name stays as given, and so
// does an empty name (it names no file in any folder).
void find_default_file(const fixed_text<40>& name, path_text& path) {
    path.assign(name);
    struct stat st;
    if (name.empty() || name.view().find('/') != std::string_view::npos ||
        lstat(name.c_str(), &st) == 0)
        return;
    path_text installed;
    if (join_path(installed, COSTGEN_DATADIR, name.view()) && stat(installed.c_str(), &st) == 0)
        path = installed;
}

// The same file, after links: a hard link or a symbolic link to it is that file too.
bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A cost file written over a data file would lose that file's tariffs, and the next run would
// read the cost file as tariff data.
exit_status check_not_a_data_file(const char* cost, const char* default_path, const char* local) {
    if (!same_file(cost, default_path) && !same_file(cost, local)) return status_done;
    return report(message::cost_file_is_data_file, {cost});
}

// Ends the run with a stage's failure.
void check_stage(exit_status status) {
    if (status != status_done) end_process(status);
}

} // namespace

void run_generator() {
    start_process();
    start_fresh_run();
    open_console();
    std::printf("German cost file generator v" COSTGEN_VERSION
                " for DORVANTIX by Velmtorp 12/93\n\n");

    fixed_text<5> version_text("110");
    edit_field(4, "Enter DORVANTIX version (e.g. '110' for 1.10): ", version_text.storage());
    answer_set& given = answers_to_fill();
    given.host_version = decimal_value(version_text);
    edit_field(39, "Enter your towns name: ", given.town_name.storage());
    edit_field(12, "Enter your towns area code: ", given.town_area_code.storage());
    upper_case(given.town_name);

    fixed_text<40> default_name("DOR_DEF.DAT");
    fixed_text<40> local_name("LOCAL.DAT");
    fixed_text<40> cost_name("GERMAN.CST");
    if (!given.town_name.empty()) {
        std::string_view stem = given.town_name.view().substr(0, 8);
        char name[13];
        std::snprintf(name, sizeof name, "%.*s.DAT", static_cast<int>(stem.size()), stem.data());
        local_name.assign(name);
        std::snprintf(name, sizeof name, "%.*s.CST", static_cast<int>(stem.size()), stem.data());
        cost_name.assign(name);
    }
    ask_file_name("Enter default data file name: ", default_name);
    ask_file_name("Enter local data file name: ", local_name);
    ask_file_name("Enter cost file name: ", cost_name);

    if (!name_exists(local_name.c_str())) offer_to_create(local_name);
    end_dialogue();

    path_text default_path;
    find_default_file(default_name, default_path);
    std::printf("Reading default file %s . . .\n", default_path.c_str());
    check_stage(read_data_file(0, default_path.c_str()));
    std::printf("Reading local file %s . . .\n", local_name.c_str());
    check_stage(read_data_file(1, local_name.c_str()));
    check_stage(check_not_a_data_file(cost_name.c_str(), default_path.c_str(), local_name.c_str()));
    std::printf("Sorting data . . .\n");
    sort_entries();
    check_stage(write_cost_file(cost_name.c_str()));
    std::printf("Done.\n");
    end_process(status_done);
}

} // namespace costgen
