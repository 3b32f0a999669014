#include "costfile/writer.hpp"

#include "common/file_writer.hpp"
#include "common/process.hpp"
#include "driver/answers.hpp"
#include "tariff/entries.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace costgen {

namespace {

// Lines 4 to 6 say what the program is; each is centred under line 1, like lines 1 and 2.
constexpr std::string_view header_top[] = {
    "%                             DORVANTIX Cost File",
    "%               created by the German cost file generator v1.01",
    "%                                 Velmtorp",
    "%                        Free to use, copy and pass on",
    "%                           Manual page: man costgen",
    "%                            Generator version 1.01",
    "%",
};

constexpr std::string_view header_bottom[] = {
    "%",
    "%Remarks: Enter the name of this file at the Cost File 1 input field in the",
    "%         Cost Management menu.",
    "%         Enter the current unit price (23) at the Pay By Period input field",
    "%         in the same menu.",
    "%",
    "%",
    "%",
    "%            Days/DT Time-period Units/  Add",
    "%   Number   MTWTFSS Start-Stop  seconds Start",
    // The rule is code page 437's single horizontal line, byte 0xC4.
    "%\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4| |\xC4\xC4\xC4\xC4\xC4| |"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4| |\xC4\xC4\xC4\xC4| |\xC4\xC4\xC4\xC4|",
};

// One entry as "%-12s %-7s %-11s %-6s %-6s": every field fits its column, so every line is
// 46 characters.
void write_entry(file_writer& out, const cost_entry& e) {
    char line[48];
    char* p = line;
    // Each field's storage holds at most its column's width.
    auto column = [&p](const auto& field) {
        constexpr std::size_t width = std::remove_reference_t<decltype(field)>::capacity();
        std::size_t n = 0;
        for (; n < width && field.bytes[n] != '\0'; ++n)
            p[n] = field.bytes[n];
        for (; n < width; ++n)
            p[n] = ' ';
        p += width;
    };
    column(e.number);
    *p++ = ' ';
    column(e.days);
    *p++ = ' ';
    column(e.time);
    *p++ = ' ';
    column(e.units);
    *p++ = ' ';
    column(e.add);
    write_line(out, std::string_view(line, static_cast<std::size_t>(p - line)));
}

void write_header(file_writer& out) {
    for (std::string_view line : header_top)
        write_line(out, line);
    write_text(out, "%Region:    ");
    write_line(out, town_name);
    write_text(out, "%Area code: ");
    write_line(out, town_area_code);
    for (std::string_view line : header_bottom)
        write_line(out, line);
}

// The new file gets the old one's permissions, or those a newly created file would get.
mode_t cost_file_mode(const struct stat* existing) {
    if (existing) return existing->st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

int opening_failed(const char* path) {
    std::printf("*** ERROR: Opening file %s.\n", path);
    return 7;
}

} // namespace

int write_cost_file(const char* path) {
    // The cost file is replaced only when its successor is complete: it is written under
    // a temporary name beside it and renamed over it at the end. A failed or killed run
    // leaves the old file exactly as it was.
    struct stat existing;
    bool exists = stat(path, &existing) == 0;
    if (exists && (S_ISDIR(existing.st_mode) || access(path, W_OK) != 0))
        return opening_failed(path);

    char temp_path[4096];
    int n = std::snprintf(temp_path, sizeof temp_path, "%s.XXXXXX", path);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof temp_path) return opening_failed(path);
    file_writer out;
    out.fd = mkstemp(temp_path);
    if (out.fd < 0) return opening_failed(path);
    set_scratch_file(temp_path);
    fchmod(out.fd, cost_file_mode(exists ? &existing : nullptr));

    std::printf("Writing %s . . .\n", path);
    write_header(out);
    for (int i = 0; i < entry_count; ++i)
        write_entry(out, entry_table[static_cast<std::size_t>(i)]);

    if (!keep_scratch_file(out, temp_path, path)) {
        std::printf("*** ERROR: Writing file %s.\n", path);
        return 7;
    }
    return 0;
}

} // namespace costgen
