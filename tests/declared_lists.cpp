// Prints what the code declares and the manual page and the sample data file must list too:
// the data file keywords, the exit statuses, the messages with the status each ends the run
// with (0: the run goes on), the editing keys and the cost file's columns, one per line under
// a heading of their own.
#include "common/exit_status.hpp"
#include "common/messages.hpp"
#include "console/console.hpp"
#include "costfile/writer.hpp"
#include "tariff/reader.hpp"

#include <cstdio>

namespace {

void print(std::string_view text) {
    std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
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
    std::printf("[messages]\n");
    for (const message_text& m : messages)
        print(m.status, m.text);
    std::printf("[keys]\n");
    for (std::string_view k : editing_key_names())
        print(k);
    std::printf("[columns]\n");
    for (const cost_column& c : cost_file_columns())
        print(static_cast<int>(c.width), c.name);
}
