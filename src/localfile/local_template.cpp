#include "localfile/local_template.hpp"

#include "console/console.hpp"
#include "dialogue/answers.hpp"
#include "dialogue/dialogue.hpp"
#include "messages/exit_status.hpp"
#include "messages/messages.hpp"
#include "messages/version.hpp"
#include "platform/file_writer.hpp"
#include "platform/files.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace costgen {

namespace {

// Code page 437: 0x81 is u umlaut, 0xE1 sharp s, 0x99 capital O umlaut.
constexpr std::string_view title[] = {
    "                             Lokale Datendatei f\x81r",
    "                 German Cost File Generator v" COSTGEN_VERSION " for DORVANTIX",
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

// The seconds per unit as the dialogue took them: 1 to 999 in digits.
void write_tariff(file_writer& out, std::string_view low_seconds, std::string_view normal_seconds) {
    int low = decimal_value(low_seconds);
    int normal = decimal_value(normal_seconds);
    char line[64];
    int n =
        std::snprintf(line, sizeof line, "RATE    %-3d         %-3d         %-3d          Sekunden",
                      low, low, normal);
    write_line(out, std::string_view(line, static_cast<std::size_t>(n)));
    write_line(out, days_line);
    write_line(out, time_line);
}

// The zone's area codes as they are given, a line each, until an empty answer or Esc.
void write_area_codes(file_writer& out, question zone) {
    show_heading(zone);
    while (ask(zone))
        write_line(out, answers().area_code);
}

// Reported, but the run goes on (and reads that name as the local data file).
exit_status cannot_create(const char* path, cause c) {
    report(message::cannot_create, {path}, c);
    return status_cannot_write;
}

} // namespace

exit_status create_local_file(const char* path) {
    // The file is written under a scratch name beside it and takes its name only when it is
    // complete and synced, so a run killed at any point leaves the whole file or none. It
    // never replaces anything of that name: neither what is there now (a file, a folder, a
    // link) nor what appears while the user answers.
    file_writer out;
    if (hold_file(out, path, hold_mode::create) != refusal::none)
        return cannot_create(path, out.why);

    for (question q : {question::near_normal, question::near_low, question::regional_normal,
                       question::regional_low})
        ask(q);
    const answer_set& given = answers();

    for (std::string_view line : title)
        write_line(out, line);
    write_text(out, "Region:    ");
    write_line(out, given.town_name);
    write_text(out, "Area code: ");
    write_line(out, given.town_area_code);
    for (std::string_view line : note)
        write_line(out, line);
    write_tariff(out, given.near_low, given.near_normal);
    write_area_codes(out, question::near_codes);

    write_line(out, "");
    write_line(out, "Regionalzone : bis zu 50 km (siehe individuelle Tarifliste)");
    write_tariff(out, given.regional_low, given.regional_normal);
    write_area_codes(out, question::regional_codes);

    if (commit_file(out) != commit_result::written) return cannot_create(path, out.why);
    warn_if_dos_cannot_open(path, name_start(path)); // DORVANTIX reads it too
    return status_done;
}

} // namespace costgen
