// What a fresh run looks like: the one place that sets the start values, called where the
// program starts and by the tests, fuzz target and benchmarks, which run many times in one
// process.
#pragma once

namespace costgen {

// The entry table empty, the tariff at its start values, the answers at their defaults.
void start_fresh_run();

} // namespace costgen
