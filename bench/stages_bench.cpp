// The three stages on a full table: reading a data file, sorting, writing the cost file.
#include "costfile/writer.hpp"
#include "dialogue/answers.hpp"
#include "tariff/entries.hpp"
#include "tariff/fresh_run.hpp"
#include "tariff/reader.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using namespace costgen;

constexpr int full_table = 1199;

enum shape { random_order, sorted_order, reversed_order, all_equal };

// Three successive keys share a number and differ in days or time; the last number, 03399, gets
// only two, from keys 1197 and 1198. Slots past full_table stay value-initialised. The fixed seed
// gives the same shuffle in every run.
std::array<cost_entry, entry_capacity> prepared(shape s) {
    std::array<cost_entry, entry_capacity> slots{};
    std::vector<int> keys(full_table);
    for (int i = 0; i < full_table; ++i)
        keys[static_cast<std::size_t>(i)] = i;
    if (s == random_order) std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    if (s == reversed_order) std::reverse(keys.begin(), keys.end());
    for (int i = 0; i < full_table; ++i) {
        int k = s == all_equal ? 0 : keys[static_cast<std::size_t>(i)];
        char number[13];
        std::snprintf(number, sizeof number, "0%d", 3000 + k / 3);
        fill_entry(slots[static_cast<std::size_t>(i)], number, k % 3 == 0 ? ".....xx" : "xxxxx..",
                   k % 3 == 2 ? "08:00-18:00" : "18:00-08:00", 720, 23);
    }
    return slots;
}

// The table is restored before each sort, with the clock paused, so that no round starts from the
// sorted result of the one before and the copy is not measured.
void sort_full_table(benchmark::State& state, shape s) {
    const auto source = prepared(s);
    for (auto _ : state) {
        state.PauseTiming();
        entry_table = source;
        entry_count = full_table;
        state.ResumeTiming();
        sort_entries();
        benchmark::DoNotOptimize(entry_table.data());
    }
}

// The second argument only labels the case in the report; the third is passed on as the shape.
BENCHMARK_CAPTURE(sort_full_table, random, random_order)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sort_full_table, sorted, sorted_order)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sort_full_table, reversed, reversed_order)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sort_full_table, all_equal, all_equal)->Unit(benchmark::kMicrosecond);

// A scratch folder for the files of the benchmarks, removed at exit.
const std::string& scratch_dir() {
    static std::string dir = [] {
        char name[] = "/tmp/costgen-bench-XXXXXX";
        std::string d = mkdtemp(name);
        // Static because the exit handler, a lambda without captures, cannot hold a local; made
        // before the handler is registered, it is destroyed only after the handler has run.
        static std::string cleanup = "rm -rf '" + d + "'";
        std::atexit([] { (void)std::system(cleanup.c_str()); });
        return d;
    }();
    return dir;
}

// ALL before the holidays are known, then 92 numbers of three periods and ten holidays
// each: 1199 entries.
std::string full_data_file() {
    std::string path = scratch_dir() + "/FULL.DAT";
    std::ofstream out(path, std::ios::binary);
    out << "UNIT 23\nRATE 720 720 360\nDAYS .....xx xxxxx.. xxxxx..\n"
           "TIME 00:00-24:00 18:00-08:00 08:00-18:00\nALL\n"
           "DATE 0101 0104 0404 0105 1205 2305 0310 1611 2512 2612\n";
    // Three entries from ALL plus 92 numbers times 13 (three periods, ten holidays) make 3 + 1196
    // = 1199. The numbers run from 04000 to 04637.
    for (int i = 0; i < 92; ++i)
        out << "0" << 4000 + 7 * i << " Ort\n";
    // The stream closes as the function returns, so the contents are flushed before the caller
    // reads the file.
    return path;
}

void read_full_data_file(benchmark::State& state) {
    const std::string path = full_data_file();
    for (auto _ : state) {
        start_fresh_run();
        if (read_data_file(1, path.c_str()) != 0) state.SkipWithError("read failed");
    }
    // Guards the figure: a data file that no longer gives 1199 entries would time a different
    // amount of work.
    if (entry_count != full_table) state.SkipWithError("not a full table");
}
BENCHMARK(read_full_data_file)->Unit(benchmark::kMicrosecond);

void write_full_cost_file(benchmark::State& state) {
    // Filling and sorting happen once, before the loop, so only the writing is timed. Later
    // iterations write to the same path again.
    entry_table = prepared(random_order);
    entry_count = full_table;
    sort_entries();
    answers_to_fill().town_name.assign("KIEL");
    answers_to_fill().town_area_code.assign("0431");
    const std::string path = scratch_dir() + "/KIEL.CST";
    for (auto _ : state)
        if (write_cost_file(path.c_str(), "", "") != 0) state.SkipWithError("write failed");
}
// The whole stage as a run does it: scratch file, write, sync, rename, sync of the folder.
BENCHMARK(write_full_cost_file)->Unit(benchmark::kMicrosecond);

} // namespace
