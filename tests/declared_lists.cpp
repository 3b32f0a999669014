// Prints what the code declares and the manual page and the sample data file must list too:
// the data file keywords, the exit statuses and the editing keys, one per line under a
// heading of their own.
#include "common/exit_status.hpp"
#include "console/console.hpp"
#include "costfile/writer.hpp"
#include "tariff/reader.hpp"

#include <cstdio>

int main() {
    using namespace costgen;
    std::printf("[keywords]\n");
    for (std::string_view k : data_file_keywords())
        std::printf("%.*s\n", static_cast<int>(k.size()), k.data());
    std::printf("[statuses]\n");
    for (const exit_status_meaning& s : exit_statuses)
        std::printf("%d %.*s\n", static_cast<int>(s.status), static_cast<int>(s.meaning.size()),
                    s.meaning.data());
    std::printf("[keys]\n");
    for (std::string_view k : editing_key_names())
        std::printf("%.*s\n", static_cast<int>(k.size()), k.data());
    std::printf("[columns]\n");
    for (const cost_column& c : cost_file_columns())
        std::printf("%zu %.*s\n", c.width, static_cast<int>(c.name.size()), c.name.data());
}
