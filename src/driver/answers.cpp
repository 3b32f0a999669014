/*
 * Gives three process-wide variables their single definition; the host version starts as 110,
 * meaning 1.10.
 */
#include "driver/answers.hpp"

namespace costgen {

std::int16_t host_version = 110;
fixed_text<40> town_name;
fixed_text<13> town_area_code;

} // namespace costgen
