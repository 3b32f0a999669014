// The user's answers that later stages read.
#pragma once

#include "common/text.hpp"

#include <cstdint>

namespace costgen {

extern std::int16_t host_version;
extern fixed_text<40> town_name;
extern fixed_text<13> town_area_code;

} // namespace costgen
