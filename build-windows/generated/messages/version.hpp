// The program's version, as the build names it (made from version.hpp.in at configure time).
#pragma once

#define COSTGEN_VERSION "1.01"
