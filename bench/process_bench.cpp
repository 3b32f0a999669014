// Whole-process figure: a full-table run of the program (1199 entries, holidays on) driven
// by a keystroke file, against two yardsticks: a C++ program that only starts and exits, and
// the run's I/O floor, a C program that only reads the two data files and durably replaces a
// file of the cost file's size. All are started the same way, in turn, many times in one go.
//
//   process_bench COSTGEN BARE FLOOR PEAK_RSS [RUNS]
#include "dialogue/dialogue.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string peak_rss_helper;

struct figure {
    double seconds = 0;        // wall time
    double cpu_seconds = 0;    // user and system time of the process itself
    std::vector<double> walls; // each run's wall time
    long peak_kib = 0;
};

// One run in `dir` with the keys on standard input and no terminal (a new session).
int run_once(const char* program, const std::string& dir, figure& f) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (dir + "/keys").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    char* argv[] = {const_cast<char*>(program), nullptr};

    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, program, &actions, &attr, argv, environ) != 0) return -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.seconds += wall;
    f.walls.push_back(wall);
    f.cpu_seconds += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The peak memory of one run, through the tiny starter, which reports on descriptor 3.
long peak_kib(const char* program, const std::string& dir) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (dir + "/keys").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    char* argv[] = {peak_rss_helper.data(), const_cast<char*>(program), nullptr};
    pid_t pid;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attr, argv, environ);
    close(fds[1]);
    char text[64] = {};
    ssize_t n = spawned == 0 ? read(fds[0], text, sizeof text - 1) : -1;
    close(fds[0]);
    if (spawned == 0) waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return n > 0 ? std::atol(text) : -1;
}

// The full table: a default data file of 66 six-digit numbers under three periods and an ALL
// line (199 entries), a local data file of 200 five-digit numbers under three periods with
// two holidays each (1000 entries).
void write_full_table(const std::string& dir) {
    std::ofstream def(dir + "/DOR_DEF.DAT", std::ios::binary);
    def << "UNIT 23\nDATE 0101 2512\nRATE 42 42 21\nDAYS .....xx xxxxx.. xxxxx..\n"
           "TIME 00:00-24:00 18:00-08:00 08:00-18:00\n";
    for (int i = 0; i < 66; ++i)
        def << 100000 + 1237 * i << "\n";
    def << "RATE 30\nALL\n";
    std::ofstream local(dir + "/LOCAL.DAT", std::ios::binary);
    local << "RATE 720 720 360\nDAYS .....xx xxxxx.. xxxxx..\n"
             "TIME 00:00-24:00 18:00-08:00 08:00-18:00\n";
    for (int i = 0; i < 200; ++i)
        local << "0" << 4000 + 7 * i << "\n";
}

double per_run_ms(double seconds, int runs) { return seconds / runs * 1000; }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The median of the ratios of the runs made side by side: a run that waited long for the
// disk weighs no more than any other, and a drift of the machine's speed cancels out.
double paired_ratio(const figure& a, const figure& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.walls.size() && i < b.walls.size(); ++i)
        ratios.push_back(a.walls[i] / b.walls[i]);
    return median(ratios);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: process_bench COSTGEN BARE FLOOR PEAK_RSS [RUNS]\n");
        return 2;
    }
    // Absolute, since the runs happen in a scratch folder.
    char costgen[4096], bare[4096], floor[4096], helper[4096];
    if (!realpath(argv[1], costgen) || !realpath(argv[2], bare) || !realpath(argv[3], floor) ||
        !realpath(argv[4], helper)) {
        std::fprintf(stderr, "no such program\n");
        return 2;
    }
    peak_rss_helper = helper;
    int runs = argc > 5 ? std::atoi(argv[5]) : 500;

    char dir_template[] = "/tmp/costgen-bench-XXXXXX";
    std::string dir = mkdtemp(dir_template);
    write_full_table(dir);
    // Every question of the dialogue accepted as offered: the local data file exists.
    std::ofstream(dir + "/keys", std::ios::binary)
        << std::string(costgen::opening_questions().size(), '\r');
    if (chdir(dir.c_str()) != 0) return 1;

    figure full, start_only, io_only, warm_up;
    // The program's first run makes the cost file that the floor then replaces alike.
    if (run_once(costgen, dir, warm_up) != 0 || run_once(bare, dir, warm_up) != 0 ||
        run_once(floor, dir, warm_up) != 0) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    for (int i = 0; i < runs; ++i) {
        run_once(bare, dir, start_only);
        run_once(floor, dir, io_only);
        run_once(costgen, dir, full);
    }
    full.peak_kib = peak_kib(costgen, dir);
    start_only.peak_kib = peak_kib(bare, dir);
    std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0) return 1;

    double full_ms = per_run_ms(full.seconds, runs), bare_ms = per_run_ms(start_only.seconds, runs),
           floor_ms = per_run_ms(io_only.seconds, runs);
    double full_cpu = per_run_ms(full.cpu_seconds, runs),
           bare_cpu = per_run_ms(start_only.cpu_seconds, runs),
           floor_cpu = per_run_ms(io_only.cpu_seconds, runs);
    std::printf("Whole processes, started in turn %d times each from a keystroke file\n"
                "(wall time: mean, median; CPU time: mean):\n",
                runs);
    std::printf("  costgen, a full-table run (1199 entries, holidays on, cost file written and\n"
                "  synced):                %.3f ms, %.3f ms (CPU %.3f ms), peak %ld KiB\n",
                full_ms, median(full.walls) * 1000, full_cpu, full.peak_kib);
    std::printf("  the I/O floor: reading both data files and durably replacing a file of the\n"
                "  cost file's size:       %.3f ms, %.3f ms (CPU %.3f ms)\n",
                floor_ms, median(io_only.walls) * 1000, floor_cpu);
    std::printf("  a C++ program that only starts and exits:\n"
                "                          %.3f ms, %.3f ms (CPU %.3f ms), peak %ld KiB\n",
                bare_ms, median(start_only.walls) * 1000, bare_cpu, start_only.peak_kib);
    std::printf("  time of the run over its I/O floor: %.2f run by run (median), %.2f of the\n"
                "  means (goal at most 1.30)\n",
                paired_ratio(full, io_only), full_ms / floor_ms);
    std::printf("  time of the run over the bare start: %.2f, CPU time: %.2f\n",
                paired_ratio(full, start_only), full_cpu / bare_cpu);
    std::printf("  peak memory of the run less the bare start: %+ld KiB (goal within 1024)\n",
                full.peak_kib - start_only.peak_kib);
    return 0;
}
