// What another program does to a file, for the Windows program's tests: holds a run's turn on
// it (turn NAME), or holds it open sharing nothing (open NAME). It says "held" once it holds
// it, and lets go when its standard input ends.
#include "platform/windows/internal.hpp"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    HANDLE held = nullptr;
    if (std::strcmp(argv[1], "turn") == 0) {
        held = costgen::turn_of(argv[2]);
        if (!held || WaitForSingleObject(held, INFINITE) != WAIT_OBJECT_0) return 1;
    } else if (std::strcmp(argv[1], "open") == 0) {
        held = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
        if (held == INVALID_HANDLE_VALUE) return 1;
    } else {
        return 2;
    }
    std::puts("held");
    (void)std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
