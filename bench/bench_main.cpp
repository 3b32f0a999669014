// The figures go to the terminal; what the measured code prints (duplicate warnings) does not.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::ofstream report("/dev/fd/" + std::to_string(dup(STDOUT_FILENO)));
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
