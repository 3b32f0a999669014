// What the POSIX files of the platform layer share.
#pragma once

#include "messages/cause.hpp"

namespace costgen {

// An error number as the program's cause: its kind, and the number for its words.
cause posix_error(int error);

} // namespace costgen
