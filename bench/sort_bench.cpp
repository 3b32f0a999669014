/*
 * Times sort_entries on a table of 1199 entries in four starting orders. Each order is built once
 * before the loop; every iteration then copies it into the global table while the clock is paused,
 * as the round before left that table sorted. The order arrives as an integer argument and is cast
 * back to the enum.
 */
#include "tariff/entries.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

using namespace costgen;

constexpr int full_table = 1199;

enum shape { random_order, sorted_order, reversed_order, all_equal };

std::array<cost_entry, entry_capacity> prepared(shape s) {
    std::array<cost_entry, entry_capacity> slots{};
    std::vector<int> keys(full_table);
    for (int i = 0; i < full_table; ++i)
        keys[static_cast<std::size_t>(i)] = i;
    if (s == random_order) std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    if (s == reversed_order) std::reverse(keys.begin(), keys.end());
    for (int i = 0; i < full_table; ++i) {
        // Key 7, for example, gives number 03002, days xxxxx.. and 18:00-08:00, as 7 / 3 is 2 and
        // 7 % 3 is 1; all_equal takes key 0 throughout.
        int k = s == all_equal ? 0 : keys[static_cast<std::size_t>(i)];
        char number[13];
        std::snprintf(number, sizeof number, "0%d", 3000 + k / 3);
        cost_entry& e = slots[static_cast<std::size_t>(i)];
        e.number.assign(number);
        e.days.assign(k % 3 == 0 ? ".....xx" : "xxxxx..");
        e.time.assign(k % 3 == 2 ? "08:00-18:00" : "18:00-08:00");
        e.units.assign("720");
        e.add.assign("23");
    }
    return slots;
}

void sort_full_table(benchmark::State& state) {
    const auto source = prepared(static_cast<shape>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        entry_table = source;
        entry_count = full_table;
        state.ResumeTiming();
        sort_entries();
        benchmark::DoNotOptimize(entry_table.data());
    }
}

BENCHMARK(sort_full_table)
    ->ArgName("shape")
    ->Arg(random_order)
    ->Arg(sorted_order)
    ->Arg(reversed_order)
    ->Arg(all_equal)
    ->Unit(benchmark::kMicrosecond);

} // namespace
