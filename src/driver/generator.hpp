// The program flow.
#pragma once

namespace costgen {

// Runs the whole dialogue and every stage, then ends the process with the run's status.
[[noreturn]] void run_generator();

} // namespace costgen
