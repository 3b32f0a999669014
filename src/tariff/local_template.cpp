#include "tariff/local_template.hpp"

#include "common/file_writer.hpp"
#include "common/process.hpp"
#include "console/console.hpp"
#include "driver/answers.hpp"

#include <cstdio>
#include <fcntl.h>
#include <string_view>

namespace costgen {

namespace {

// Code page 437: 0x81 is u umlaut, 0xE1 sharp s, 0x99 capital O umlaut.
constexpr std::string_view title[] = {
    "                             Lokale Datendatei f\x81r",
    "                 German Cost File Generator v1.01 for DORVANTIX",
    "",
};

constexpr std::string_view note[] = {
    "",
    "Wenn mehr als ein Zeittakt angegeben ist, so mu\xE1 der erste Eintrag der",
    "Wochenend- und Feiertagstarif sein, da der erste RATE-Wert f\x81r die Feiertage",
    "verwendet wird (ab DORVANTIX 1.10)",
    "",
    "Nahzone : (siehe \x99rtliches)",
};

// The weekend and holiday tariff comes first, because holiday entries take the first rate.
constexpr std::string_view days_line =
    "DAYS    .....xx     xxxxx..     xxxxx..      Sa/So, Mo-Fr, Mo-Fr";
constexpr std::string_view time_line = "TIME    00:00-24:00 18:00-08:00 08:00-18:00  Zeiten";

std::int16_t ask_seconds(std::string_view prompt, std::string_view default_text) {
    fixed_text<13> answer(default_text);
    edit_field(3, prompt, answer.storage());
    return decimal_value(answer);
}

void write_tariff(file_writer& out, std::int16_t low, std::int16_t normal) {
    char line[64];
    int n =
        std::snprintf(line, sizeof line, "RATE    %-3d         %-3d         %-3d          Sekunden",
                      low, low, normal);
    write_line(out, std::string_view(line, static_cast<std::size_t>(n)));
    write_line(out, days_line);
    write_line(out, time_line);
}

void ask_area_codes(file_writer& out, const char* zone) {
    char heading[64];
    std::snprintf(heading, sizeof heading, "Enter area code(s) for %s zone; none to exit:\n", zone);
    tell_user(heading);
    fixed_text<13> answer;
    for (;;) {
        answer.clear();
        edit_field(12, "", answer.storage());
        if (answer.empty()) return;
        write_line(out, answer);
    }
}

} // namespace

int create_local_file(const char* path) {
    file_writer out;
    // The stage runs only for a name that does not exist; O_EXCL keeps it from replacing
    // anything that appeared since, or from following a link.
    out.fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out.fd < 0) {
        std::printf("*** ERROR: Cannot create %s.\n", path);
        return 7;
    }
    // Until it is complete, the file goes again if the run ends early.
    set_scratch_file(path);

    std::int16_t near_normal =
        ask_seconds("Enter seconds per unit for near zone and normal rate: ", "360");
    std::int16_t near_low =
        ask_seconds("Enter seconds per unit for near zone and low rate: ", "720");
    std::int16_t regional_normal =
        ask_seconds("Enter seconds per unit for regional zone and normal rate: ", "60");
    std::int16_t regional_low =
        ask_seconds("Enter seconds per unit for regional zone and low rate: ", "120");

    for (std::string_view line : title)
        write_line(out, line);
    write_text(out, "Region:    ");
    write_line(out, town_name);
    write_text(out, "Area code: ");
    write_line(out, town_area_code);
    for (std::string_view line : note)
        write_line(out, line);
    write_tariff(out, near_low, near_normal);
    ask_area_codes(out, "near");

    write_line(out, "");
    write_line(out, "Regionalzone : bis zu 50 km (siehe individuelle Tarifliste)");
    write_tariff(out, regional_low, regional_normal);
    ask_area_codes(out, "regional");

    if (!keep_scratch_file(out, path)) {
        std::printf("*** ERROR: Cannot create %s.\n", path);
        return 7;
    }
    return 0;
}

} // namespace costgen
