#include "tariff/reader.hpp"

namespace costgen {

int read_data_file(int /*holiday_flag*/, const char* /*path*/) { return 0; }

} // namespace costgen
