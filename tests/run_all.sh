#!/usr/bin/env bash
# Every test, as `make test` runs it: the plain tree (build/) and all its tests, and every
# test again under AddressSanitizer and UBSan in the clang tree (build-san/), with ten seconds
# of fuzzing beside them. The end-to-end tests mostly wait, so the plain tree's suite (and
# the packaging tests' builds in it) runs in the background while the sanitizer tree is
# built and tested. Each stage says what it does in one line; a failing stage shows its
# output.
#
#   tests/run_all.sh JOBS FUZZ_SECONDS
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-2}
fuzz_seconds=${2:-10}
test_jobs=$((jobs * 2)) # the tests mostly wait for the program
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

stage() { printf '== %s\n' "$*"; }

# A tree keeps the generator it was made with.
configure() {
    local preset=$1 tree=$2
    if [ -f "$tree/CMakeCache.txt" ]; then
        cmake --preset "$preset" >/dev/null
    else
        cmake --preset "$preset" "${generator[@]}" >/dev/null
    fi
}

# Builds a tree; only a failure shows what the build printed.
build() {
    local tree=$1 log=$1/build.log
    shift
    if ! cmake --build "$tree" -j "$jobs" "$@" >"$log" 2>&1; then
        cat "$log"
        return 1
    fi
}

stage "formatting: clang-format"
make --no-print-directory check-format || exit 1

stage "plain tree (build/): building the program and its tests"
configure dev build && build build || exit 1

stage "plain tree: every test, in the background; its log is build/ctest.log"
(cd build && ctest --output-on-failure -j "$test_jobs" >ctest.log 2>&1) &
plain=$!

stage "sanitizer tree (build-san/, clang): building the program, its tests and the fuzz target"
if configure san build-san && build build-san; then
    stage "sanitizer tree: every test under AddressSanitizer and UBSan, beside ${fuzz_seconds} s of fuzzing"
    mkdir -p build-san/corpus
    ./build-san/reader_fuzz -max_total_time="$fuzz_seconds" -print_final_stats=1 \
        build-san/corpus tests/tariff/fuzz_corpus >build-san/fuzz.log 2>&1 &
    fuzz=$!
    (cd build-san && ctest --output-on-failure -j "$test_jobs")
    san_status=$?
    wait $fuzz
    fuzz_status=$?
    stage "fuzzing the data file reader: libFuzzer's summary"
    if [ $fuzz_status -eq 0 ]; then
        grep -E '^(Done|stat::)' build-san/fuzz.log
    else
        tail -n 40 build-san/fuzz.log
    fi
else
    san_status=1
    fuzz_status=1
fi

stage "plain tree: the tests' outcome"
wait $plain
plain_status=$?
if [ $plain_status -ne 0 ]; then
    cat build/ctest.log
else
    grep -E '^(100% tests passed|Total Test time)' build/ctest.log
fi

[ $plain_status -eq 0 ] && [ $san_status -eq 0 ] && [ $fuzz_status -eq 0 ]
