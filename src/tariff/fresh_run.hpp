// A fresh run: the run's data put back to its start values (each reset kept beside its state:
// answers.hpp, reader.cpp, entries.cpp), called where the program starts and by the tests,
// fuzz target and benchmarks, which run many times in one process. The rest of the process's
// state is set where it is taken: the process's by start_process, the console's by
// open_console (or a test's set_console_backend), a field's by each edit_field.
#pragma once

namespace costgen {

// The entry table empty, the tariff at its start values, the answers at their defaults.
void start_fresh_run();

} // namespace costgen
