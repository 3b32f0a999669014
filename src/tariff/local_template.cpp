#include "tariff/local_template.hpp"

#include "common/answers.hpp"
#include "common/exit_status.hpp"
#include "common/file_writer.hpp"
#include "common/messages.hpp"
#include "common/version.hpp"
#include "console/console.hpp"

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

// Seconds per unit are digits alone, 1 to 999: anything else (0, a sign, a letter, an
// emptied field) would write a tariff that drops a period or that the reader rejects. The
// bell rings and the field is asked again with its default. A keystroke file, which cannot
// answer again, ends the run there; its line is taken whole, so that 1000 is refused rather
// than cut to 100.
std::int16_t ask_seconds(std::string_view prompt, std::string_view default_text) {
    for (;;) {
        fixed_text<13> answer(default_text);
        edit_field(keys_from_file() ? 12 : 3, prompt, answer.storage());
        std::string_view digits = answer.view();
        bool all_digits = !digits.empty();
        long value = 0; // twelve digits at most: no wrap, so 65537 is not taken for 1
        for (char c : digits) {
            all_digits = all_digits && is_digit(c);
            value = value * 10 + (c - '0');
        }
        if (all_digits && value >= 1 && value <= 999) return static_cast<std::int16_t>(value);
        refuse_answer(prompt, digits, "1 to 999");
        ring_bell();
    }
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

// An area code is taken only as it reads back from the file: the number line of exactly
// that code, 1 to 12 digits. Anything else (spaces, a letter O, a sign, a keyword) would be
// a shorter code, a comment line or a keyword line of the new file.
bool is_area_code(std::string_view code) {
    return !code.empty() && code.size() <= 12 && std::all_of(code.begin(), code.end(), is_digit);
}

// An empty answer or Esc ends the zone. A refused code rings the bell and the field is offered
// again with what was typed; a keystroke file, which cannot answer again, ends the run. Its
// field is wider, so that a thirteenth digit is refused rather than cut off.
void ask_area_codes(file_writer& out, const char* zone) {
    char heading[64];
    std::snprintf(heading, sizeof heading, "Enter area code(s) for %s zone; none to exit:\n", zone);
    tell_user(heading);
    std::string_view question(heading, std::string_view(heading).find(';'));
    fixed_text<40> answer;
    for (;;) {
        answer.clear();
        for (;;) {
            if (edit_field(keys_from_file() ? 39 : 12, "", answer.storage(), question) == key_esc)
                return;
            if (answer.empty()) return;
            if (is_area_code(answer)) break;
            refuse_answer(question, answer, "1 to 12 digits");
            ring_bell();
        }
        write_line(out, answer);
    }
}

// Reported, but the run goes on (and reads that name as the local data file).
exit_status cannot_create(const char* path) {
    report(message::cannot_create, {path});
    return status_cannot_write;
}

} // namespace

exit_status create_local_file(const char* path) {
    // The file is written under a scratch name beside it and takes its name only when it is
    // complete and synced, so a run killed at any point leaves the whole file or none. It
    // never replaces anything of that name: neither what is there now (a file, a folder, a
    // link) nor what appears while the user answers.
    file_writer out;
    if (hold_file(out, path, hold_mode::create) != hold_result::held) return cannot_create(path);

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
    write_line(out, answers().town_name);
    write_text(out, "Area code: ");
    write_line(out, answers().town_area_code);
    for (std::string_view line : note)
        write_line(out, line);
    write_tariff(out, near_low, near_normal);
    ask_area_codes(out, "near");

    write_line(out, "");
    write_line(out, "Regionalzone : bis zu 50 km (siehe individuelle Tarifliste)");
    write_tariff(out, regional_low, regional_normal);
    ask_area_codes(out, "regional");

    if (commit_file(out) != commit_result::written) return cannot_create(path);
    return status_done;
}

} // namespace costgen
