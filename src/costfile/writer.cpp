#include "costfile/writer.hpp"

namespace costgen {

int write_cost_file(const char* /*path*/) { return 0; }

} // namespace costgen
