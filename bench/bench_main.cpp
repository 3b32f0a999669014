// The figures go to the terminal; what the measured code prints (duplicate warnings) does not.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Colours only for a terminal: a log or a pipe gets plain text.
    bool terminal = isatty(STDOUT_FILENO) != 0;
    std::ofstream report("/dev/fd/" + std::to_string(dup(STDOUT_FILENO)));
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    benchmark::ConsoleReporter reporter(terminal ? benchmark::ConsoleReporter::OO_ColorTabular
                                                 : benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
