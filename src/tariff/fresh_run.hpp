// A fresh run: every piece of process-wide state put back to its start values (each kept
// beside its state: answers.hpp, reader.cpp, entries.cpp), called where the program starts
// and by the tests, fuzz target and benchmarks, which run many times in one process.
#pragma once

namespace costgen {

// The entry table empty, the tariff at its start values, the answers at their defaults.
void start_fresh_run();

} // namespace costgen
