/*
 * Holds the shared answers; a reset restores 110 and empties both texts.
 */
#include "common/answers.hpp"

namespace costgen {

std::int16_t host_version = 110;
fixed_text<40> town_name;
fixed_text<13> town_area_code;

void reset_answers() {
    host_version = 110;
    town_name.clear();
    town_area_code.clear();
}

} // namespace costgen
