/*
 * Chains the resets of state shared across a run.
 */
#include "tariff/fresh_run.hpp"

#include "dialogue/answers.hpp"
#include "tariff/entries.hpp"
#include "tariff/reader.hpp"

namespace costgen {

void start_fresh_run() {
    reset_entry_table();
    // Without this, dates and unit_value would carry over between runs.
    reset_tariff_state();
    reset_answers();
}

} // namespace costgen
