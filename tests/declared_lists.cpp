// Prints what the code declares and the manual page, the sample data file and the tests must
// list too: the data file keywords, the exit statuses, the messages with the status each ends
// the run with (0: the run goes on), the editing keys, the cost file's columns and header, and
// the dialogue, the scratch file's name, the installed sample's folder and code page 437 (the
// characters the Windows console's keys type), one per line under a heading of their own.
#include "console/console.hpp"
#include "costfile/writer.hpp"
#include "dialogue/dialogue.hpp"
#include "messages/exit_status.hpp"
#include "messages/messages.hpp"
#include "platform/console_keys.hpp"
#include "platform/file_ops.hpp"
#include "tariff/reader.hpp"

#include <cstdio>

namespace {

void print(std::string_view text) {
    std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
}

std::string_view kind_name(costgen::answer_kind kind) {
    switch (kind) {
    case costgen::answer_kind::text: return "text";
    case costgen::answer_kind::yes_or_no: return "yes_or_no";
    case costgen::answer_kind::seconds: return "seconds";
    case costgen::answer_kind::area_codes: return "area_codes";
    }
    return "?";
}

void print(int number, std::string_view text) {
    std::printf("%d %.*s\n", number, static_cast<int>(text.size()), text.data());
}

} // namespace

int main() {
    using namespace costgen;
    std::printf("[keywords]\n");
    for (std::string_view k : data_file_keywords())
        print(k);
    std::printf("[statuses]\n");
    for (int s = 0; s < exit_status_count; ++s)
        std::printf("%d\n", s);
    // Status (0: the run goes on), tab, name, tab, text.
    std::printf("[messages]\n");
    for (const message_text& m : messages)
        std::printf("%d\t%.*s\t%.*s\n", m.status, static_cast<int>(m.name.size()), m.name.data(),
                    static_cast<int>(m.text.size()), m.text.data());
    // The reasons of the program's own that the line after an error about a file gives: name,
    // tab, text.
    std::printf("[reasons]\n");
    for (const reason_text& r : reasons)
        if (r.id != reason::system)
            std::printf("%.*s\t%.*s\n", static_cast<int>(r.name.size()), r.name.data(),
                        static_cast<int>(r.text.size()), r.text.data());
    std::printf("[keys]\n");
    for (std::string_view k : editing_key_names())
        print(k);
    std::printf("[columns]\n");
    for (const cost_column& c : cost_file_columns())
        print(static_cast<int>(c.width), c.name);
    std::printf("[header]\n%zu\n", cost_file_header_lines());
    std::printf("[scratch]\nNAME%.*s\n", static_cast<int>(scratch_suffix.size()),
                scratch_suffix.data());
    std::printf("[data folder]\n%s\n", COSTGEN_DATADIR);
    std::printf("[cp437]\n");
    for (char16_t c : code_page_437)
        std::printf("%04X\n", static_cast<unsigned>(c));
    // A question a line: name, kind, field length, field length from a keystroke file,
    // default, the suffix of a name made from the town, how a refusal names it (empty: by
    // its prompt), prompt; separated by tabs.
    std::printf("[dialogue]\n");
    for (const dialogue_question& q : dialogue) {
        auto text = [](std::string_view t) { return static_cast<int>(t.size()); };
        std::string_view kind = kind_name(q.kind);
        std::printf("%.*s\t%.*s\t%d\t%d\t%.*s\t%.*s\t%.*s\t%.*s\n", text(q.name), q.name.data(),
                    text(kind), kind.data(), q.length, q.file_length > 0 ? q.file_length : q.length,
                    text(q.default_text), q.default_text.data(), text(q.town_suffix),
                    q.town_suffix.data(), text(q.named_as), q.named_as.data(), text(q.prompt),
                    q.prompt.data());
    }
}
