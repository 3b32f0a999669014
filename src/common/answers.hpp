// The user's answers that later stages read: the host version for the holiday rule, the town
// and its area code for the headers and the local data file. Process-wide, as the design has
// it; the driver sets them, the stages read them.
#pragma once

#include "common/text.hpp"

#include <cstdint>

namespace costgen {

extern std::int16_t host_version;
extern fixed_text<40> town_name;
extern fixed_text<13> town_area_code;

// The answers as a run starts with them: version 110, no town, no area code.
void reset_answers();

} // namespace costgen
