// The user's answers, process-wide: each where the dialogue's table (dialogue/dialogue.hpp) puts
// it. The stages read the host version (the holiday rule), the town and its area code (the
// headers and the local data file) and the seconds per unit (the local data file).
#pragma once

#include "text/text.hpp"

#include <cstdint>

namespace costgen {

struct answer_set {
    fixed_text<5> version;           // as typed
    std::int16_t host_version = 110; // its value
    fixed_text<40> town_name;        // in upper case
    fixed_text<13> town_area_code;   // as typed
    fixed_text<40> default_file;     // the name's last part in upper case
    fixed_text<40> local_file;
    fixed_text<40> cost_file;
    fixed_text<2> create; // "Y" or "N"
    // The seconds per unit, 1 to 999 in digits (twelve characters: a keystroke file's answer is
    // taken whole, so that 1000 is refused rather than cut to 100).
    fixed_text<13> near_normal;
    fixed_text<13> near_low;
    fixed_text<13> regional_normal;
    fixed_text<13> regional_low;
    fixed_text<40> area_code; // the area code just given, for the zone being asked
};

namespace answers_detail {
extern answer_set stored;
}

inline const answer_set& answers() { return answers_detail::stored; }
// What the dialogue fills in as the user answers, start_fresh_run empties, and tests that
// play the dialogue set.
inline answer_set& answers_to_fill() { return answers_detail::stored; }

// The answers as a run starts with them: version 110, nothing else given yet.
inline void reset_answers() { answers_to_fill() = answer_set{}; }

} // namespace costgen
