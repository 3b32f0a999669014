// The program flow, and the answers of the dialogue that later stages read.
#pragma once

#include "common/text.hpp"

#include <cstdint>

namespace costgen {

extern std::int16_t host_version;
extern fixed_text<40> town_name;
extern fixed_text<13> town_area_code;

// Runs the whole dialogue and every stage, then ends the process with the run's status.
[[noreturn]] void run_generator();

} // namespace costgen
