// What another program does to a file, for the Windows program's tests: holds a run's turn on
// it (turn NAME), or holds it open sharing nothing (open NAME). It says "held" once it holds
// it, and lets go when its standard input ends.
#include "platform/file_ops.hpp"

#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    HANDLE held = nullptr;
    if (std::strcmp(argv[1], "turn") == 0) {
        costgen::file_turn turn = 0;
        if (failed(costgen::file_system().take_turn(argv[2], -1, true, turn))) return 1;
        held = reinterpret_cast<HANDLE>(turn);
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
