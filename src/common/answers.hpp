// The user's answers that later stages read: the host version for the holiday rule, the town
// and its area code for the headers and the local data file. Process-wide: the driver writes
// them as the user answers, the stages only read them.
#pragma once

#include "common/text.hpp"

#include <cstdint>

namespace costgen {

struct answer_set {
    std::int16_t host_version = 110; // the answers as a run starts with them
    fixed_text<40> town_name;
    fixed_text<13> town_area_code;
};

namespace answers_detail {
extern answer_set stored;
}

// What the stages read.
inline const answer_set& answers() { return answers_detail::stored; }
// What the driver fills in as the user answers (and tests that play the driver); nothing else
// writes the answers.
inline answer_set& answers_to_fill() { return answers_detail::stored; }

// The answers as a run starts with them: version 110, no town, no area code.
inline void reset_answers() { answers_to_fill() = answer_set{}; }

} // namespace costgen
