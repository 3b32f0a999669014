// Arbitrary bytes as a tariff data file: read as the default data file, then again as the
// local one. The first byte picks the host version.
#include "dialogue/answers.hpp"
#include "tariff/entries.hpp"
#include "tariff/fresh_run.hpp"
#include "tariff/reader.hpp"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int data_fd = -1;
char data_path[64];

void prepare() {
    if (data_fd >= 0) return;
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO); // the reader's messages are not what is looked at
    data_fd = memfd_create("tariff-data", 0);
    std::snprintf(data_path, sizeof data_path, "/proc/self/fd/%d", data_fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace costgen;
    prepare();
    if (ftruncate(data_fd, 0) != 0) return 0;
    if (size > 0 && pwrite(data_fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

    start_fresh_run();
    answers_to_fill().host_version = size > 0 && (data[0] & 1) ? 109 : 110;
    if (read_data_file(0, data_path) == 0) read_data_file(1, data_path);
    return 0;
}
