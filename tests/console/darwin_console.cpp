// The console as Darwin gives it, for the tests of the portable tree: preloaded into a run of
// costgen, poll says POLLNVAL at once for a terminal, as Darwin's poll does for every device
// (poll(2), BUGS), and there is no ppoll. Every other program it is loaded into (the shells and
// the test runner, which inherit LD_PRELOAD too) gets the system's own.
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace {

bool in_costgen() {
    static int is = -1;
    if (is < 0) {
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        exe[n > 0 ? n : 0] = '\0';
        const char* name = std::strrchr(exe, '/');
        is = name && std::strcmp(name + 1, "costgen") == 0;
    }
    return is == 1;
}

} // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
    using poll_call = int (*)(pollfd*, nfds_t, int);
    static auto system_poll = reinterpret_cast<poll_call>(dlsym(RTLD_NEXT, "poll"));
    if (in_costgen()) {
        int devices = 0;
        for (nfds_t i = 0; i < count; ++i)
            if (fds[i].fd >= 0 && isatty(fds[i].fd)) ++devices;
        if (devices > 0) {
            for (nfds_t i = 0; i < count; ++i)
                fds[i].revents = fds[i].fd >= 0 && isatty(fds[i].fd) ? POLLNVAL : 0;
            return devices;
        }
    }
    return system_poll(fds, count, timeout);
}

extern "C" int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    using ppoll_call = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
    static auto system_ppoll = reinterpret_cast<ppoll_call>(dlsym(RTLD_NEXT, "ppoll"));
    if (in_costgen()) {
        errno = ENOSYS;
        return -1;
    }
    return system_ppoll(fds, count, timeout, mask);
}
