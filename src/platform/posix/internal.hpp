// What the POSIX files of the platform layer share.
#pragma once

#include "messages/messages.hpp"

#include <sys/types.h>

namespace costgen {

// What a name is that is not a regular file, for a refusal: a folder, a FIFO, a device, a
// socket.
cause not_a_regular_file(mode_t mode);

} // namespace costgen
