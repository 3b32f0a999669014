#include "tariff/local_template.hpp"

namespace costgen {

int create_local_file(const char* /*path*/) { return 0; }

} // namespace costgen
