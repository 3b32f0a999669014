// Runs a program and prints its peak resident memory in KiB. Linux counts the memory of the
// process before its exec too, so this starter is kept tiny (static, no iostreams) and the
// figure is the program's own.
//
//   peak_rss PROGRAM   (standard input, output and error are passed on; the figure goes
//                       to file descriptor 3)
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    pid_t pid = fork();
    if (pid == 0) {
        close(3);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    dprintf(3, "%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
