#include "driver/generator.hpp"

#include "console/console.hpp"
#include "costfile/writer.hpp"
#include "dialogue/answers.hpp"
#include "dialogue/dialogue.hpp"
#include "localfile/local_template.hpp"
#include "messages/exit_status.hpp"
#include "messages/messages.hpp"
#include "messages/version.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "tariff/entries.hpp"
#include "tariff/fresh_run.hpp"
#include "tariff/reader.hpp"

#include <cstdio>

namespace costgen {

namespace {

// The default data file: a name without a folder that the current folder does not hold is
// looked for among the installed sample data, so an installed program runs anywhere. A file
// in the current folder always wins; when neither exists, the name stays as given, and so
// does an empty name (it names no file in any folder). The reason to give when it is missing:
// it was looked for in both places.
reason find_default_file(const fixed_text<40>& name, path_text& path) {
    path.assign(name);
    if (name.empty() || names_a_folder(name) || name_exists(name.c_str())) return reason::system;
    path_text installed;
    if (installed_data_file(name, installed) && target_exists(installed.c_str())) path = installed;
    return reason::not_here_nor_installed;
}

// A cost file written over a data file would lose that file's tariffs, and the next run would
// read the cost file as tariff data.
exit_status check_not_a_data_file(const char* cost, const char* default_path, const char* local) {
    if (same_file(cost, default_path))
        return report(message::cost_file_is_data_file, {cost}, because(reason::default_data_file));
    if (same_file(cost, local))
        return report(message::cost_file_is_data_file, {cost}, because(reason::local_data_file));
    return status_done;
}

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

    for (const dialogue_question& q : opening_questions())
        ask(q.id);
    const answer_set& given = answers();
    if (!taken_for_new_file(given.local_file.c_str()) && ask(question::create))
        create_local_file(given.local_file.c_str());
    end_dialogue();

    path_text default_path;
    reason if_missing = find_default_file(given.default_file, default_path);
    const char* local_path = given.local_file.c_str();
    const char* cost_path = given.cost_file.c_str();
    std::printf("Reading default file %s . . .\n", default_path.c_str());
    check_stage(read_data_file(0, default_path.c_str(), if_missing));
    std::printf("Reading local file %s . . .\n", local_path);
    check_stage(read_data_file(1, local_path));
    check_stage(check_not_a_data_file(cost_path, default_path.c_str(), local_path));
    std::printf("Sorting data . . .\n");
    sort_entries();
    check_stage(write_cost_file(cost_path, default_path.c_str(), local_path));
    std::printf("Done.\n");
    end_process(status_done);
}

} // namespace costgen
