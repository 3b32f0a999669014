/* The I/O floor of a run: what any program that does costgen's job must do at the least.
 * It reads the two data files whole and durably replaces a file of the cost file's size
 * (a scratch name beside it, write, fsync, rename, fsync of the folder), and nothing else.
 *
 *   io_floor   (in a folder holding DOR_DEF.DAT, LOCAL.DAT and a GERMAN.CST to replace) */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[1 << 16];

static int read_whole(const char* path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return -1;
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    return close(fd);
}

int main(void) {
    struct stat st;
    if (read_whole("DOR_DEF.DAT") != 0 || read_whole("LOCAL.DAT") != 0) return 1;
    if (stat("GERMAN.CST", &st) != 0 || (size_t)st.st_size > sizeof buffer) return 1;
    char scratch[] = "GERMAN.CST.XXXXXX";
    int fd = mkstemp(scratch);
    if (fd < 0) return 1;
    if (write(fd, buffer, (size_t)st.st_size) != st.st_size || fsync(fd) != 0 || close(fd) != 0)
        return 1;
    if (rename(scratch, "GERMAN.CST") != 0) return 1;
    int folder = open(".", O_RDONLY | O_DIRECTORY);
    if (folder < 0 || fsync(folder) != 0) return 1;
    return close(folder);
}
