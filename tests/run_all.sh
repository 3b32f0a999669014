#!/usr/bin/env bash
# Every test, as `make test` runs it: the plain tree (build/) and all its tests, and every
# test again under AddressSanitizer and UBSan in the clang tree (build-san/) but the three that
# build or install the program again (install_tree, packager_build, readme_commands), with ten
# seconds of fuzzing beside them.
#
# On two cores a build takes both, and two builds sharing them took up to a fifth more CPU
# time than one after the other: the plain tree is built first, alone; then the packaging
# tests (which build the program twice more) and the plain tree's other tests run, and the
# sanitizer tree builds at the lowest priority, taking the time that the tests, which mostly
# wait for the program, leave. Each stage says in one line what it does and when it started;
# a failing stage shows its output.
#
#   tests/run_all.sh JOBS FUZZ_SECONDS
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-2}
fuzz_seconds=${2:-10}
test_jobs=$((jobs * 2)) # the tests mostly wait for the program
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
started=$SECONDS

stage() { printf '== %3d s  %s\n' $((SECONDS - started)) "$*"; }

# A tree keeps the generator it was made with.
configure() {
    local preset=$1 tree=$2
    if [ -f "$tree/CMakeCache.txt" ]; then
        cmake --preset "$preset" >/dev/null
    else
        cmake --preset "$preset" "${generator[@]}" >/dev/null
    fi
}

# Builds a tree, at the niceness given after it if any; only a failure shows what the build
# printed.
build() {
    local tree=$1 log=$1/build.log niceness=${2:-0}
    if ! nice -n "$niceness" cmake --build "$tree" -j "$jobs" >"$log" 2>&1; then
        cat "$log"
        return 1
    fi
}

# Runs a tree's tests (ctest's arguments after the tree and the log's name) into a log in
# the tree, to be shown by `outcome`.
run_tests() {
    local tree=$1 log=$2
    shift 2
    (cd "$tree" && ctest --output-on-failure "$@" >"$log" 2>&1)
}

# A test run's summary, or all it printed when it failed.
outcome() {
    local status=$1 log=$2
    if [ "$status" -ne 0 ]; then
        cat "$log"
    else
        grep -E '^(100% tests passed|Total Test time)' "$log"
    fi
    return "$status"
}

stage "formatting: clang-format"
make --no-print-directory check-format || exit 1

stage "configuring the plain tree (build/) and the sanitizer tree (build-san/, clang)"
mkdir -p build-san
configure san build-san >build-san/configure.log 2>&1 &
san_configure=$!
if ! configure dev build; then
    wait $san_configure
    exit 1
fi
if ! wait $san_configure; then
    cat build-san/configure.log
    exit 1
fi

stage "plain tree: building the program and its tests"
build build || exit 1

# The README's commands use build/ as a reader would, its unit tests too: they run last of
# these (RUN_SERIAL), never beside a unit test of the tree.
stage "plain tree: unit and end-to-end tests, then the README's commands, in the background (build/tests.log)"
run_tests build tests.log -L "unit|e2e|readme" -j "$test_jobs" &
plain=$!

# The packaging tests are the longest chain: two builds of their own and the packager's run of
# every test; they start now, and the sanitizer tree builds at the lowest priority, in the
# time the tests leave.
stage "plain tree: the packaging tests, one at a time, in the background (build/packaging.log)"
run_tests build packaging.log -L packaging -LE readme -j 1 &
packaging=$!

stage "sanitizer tree: building the program, its tests and the fuzz target, at the lowest priority"
build build-san 19
san_built=$?

san_status=1
fuzz_status=1
if [ $san_built -eq 0 ]; then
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
fi

wait $plain
plain_status=$?
stage "plain tree: unit and end-to-end tests, the README's commands"
outcome $plain_status build/tests.log
wait $packaging
packaging_status=$?
stage "plain tree: packaging tests"
outcome $packaging_status build/packaging.log

[ $plain_status -eq 0 ] && [ $packaging_status -eq 0 ] && [ $san_status -eq 0 ] &&
    [ $fuzz_status -eq 0 ]
