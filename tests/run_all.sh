#!/usr/bin/env bash
# Every test, as `make test` runs it: the plain tree (build/) and all its tests, every test again
# under AddressSanitizer and UBSan in the clang tree (build-san/) but the three that build or
# install the program again (install_tree, packager_build, readme_commands), with ten seconds
# of fuzzing beside them, and the unit and end-to-end tests again in the POSIX tree
# (build-posix/), which takes the portable path in place of each call Linux alone has, and the
# Windows tree (build-windows/, mingw-w64), whose costgen.exe runs under Wine beside the plain
# tree's program.
#
# On two cores a build takes both, and two builds sharing them took up to a fifth more CPU
# time than one after the other: the plain tree is built first, alone; then the packaging
# tests (which build the program twice more) and the plain tree's other tests run, and the
# sanitizer tree builds at the lowest priority, taking the time that the tests, which mostly
# wait for the program, leave, the POSIX tree after it and the Windows tree after that. Each
# stage says in one line what it does and when it started.
#
# Each step runs in a session of its own, so that no test reaches the terminal, and a stop
# (Ctrl-C, or a signal to this script) ends every step and all its tests started before the
# run ends by that signal. The tests' temporary folder is private to the run, as libpam-tmpdir
# makes a user's, and goes at the end, whatever happens.
#
# When the plain tree's tests fail, the packaging tests, the sanitizer tree and the POSIX tree,
# which would show the same failures again, are stopped. A failing run shows each failing step's output
# once, and ends with one list of what failed: each test program, and each case within it.
#
# A failing step shows the output of its failing tests only, not the lines of the passing ones;
# the end names every case skipped here, with why, once.
#
# `make check` runs its own short loop here too (check): the plain tree and its unit tests, and
# the Windows tree built, shown the same way.
#
#   tests/run_all.sh JOBS FUZZ_SECONDS
#   tests/run_all.sh check JOBS
set -uo pipefail
cd "$(dirname "$0")/.."

# A tree keeps the generator it was made with.
configure() {
    local preset=$1 tree=$2 generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    if [ -f "$tree/CMakeCache.txt" ]; then
        cmake --preset "$preset"
    else
        cmake --preset "$preset" "${generator[@]}"
    fi
}

# What a step does, when this script runs as that step: tests/run_all.sh --step NAME JOBS
# FUZZ_SECONDS.
if [ "${1:-}" = --step ]; then
    jobs=$3
    case $2 in
    configure-plain) configure dev build ;;
    configure-san) mkdir -p build-san && configure san build-san ;;
    configure-posix) mkdir -p build-posix && configure posix build-posix ;;
    configure-windows) mkdir -p build-windows && configure windows build-windows ;;
    build-plain) cmake --build build -j "$jobs" ;;
    build-san) nice -n 19 cmake --build build-san -j "$jobs" ;;
    build-posix) nice -n 19 cmake --build build-posix -j "$jobs" ;;
    build-windows) nice -n 19 cmake --build build-windows -j "$jobs" ;;
    # The tests mostly wait for the program: twice as many as there are processors.
    plain-tests) cd build && ctest --output-on-failure -L "unit|e2e|readme" -j $((jobs * 2)) ;;
    unit-tests) cd build && ctest --output-on-failure -L unit -j "$jobs" ;;
    packaging-tests) cd build && ctest --output-on-failure -L packaging -LE readme -j 1 ;;
    san-tests) cd build-san && ctest --output-on-failure -j $((jobs * 2)) ;;
    posix-tests) cd build-posix && ctest --output-on-failure -L "unit|e2e" -j $((jobs * 2)) ;;
    windows-tests) cd build-windows && ctest --output-on-failure -L windows -j "$jobs" ;;
    fuzz)
        mkdir -p build-san/corpus
        ./build-san/reader_fuzz -max_total_time="$4" -print_final_stats=1 build-san/corpus \
            tests/tariff/fuzz_corpus
        ;;
    esac
    exit
fi

goal=test
if [ "${1:-}" = check ]; then
    goal=check
    shift
fi
jobs=${1:-2}
fuzz_seconds=${2:-10}
started=$SECONDS
stage() { printf '== %3d s  %s\n' $((SECONDS - started)) "$*"; }

tests/prerequisites.sh "$goal" || exit 1

scratch=$(mktemp -d -t costgen-test-run.XXXXXX) || exit 1
# Ends what Wine started for the tests' prefixes (its services put themselves in sessions of
# their own, which no stop of a step reaches) and waits until they have saved and gone.
end_wine() {
    local prefix server
    server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
    for prefix in "$scratch"/costgen-wine-*; do
        [ -d "$prefix" ] || continue
        WINEPREFIX=$prefix "$server" -k 2>/dev/null
        WINEPREFIX=$prefix "$server" -w 2>/dev/null
    done
}
# Whatever is left then still carries the scratch folder in its environment (TMPDIR, or a Wine
# prefix inside it), which any thread of it shows: a Wine process whose server went first, its
# first thread ended, kept a driver's thread running for minutes.
end_leftovers() {
    local pid
    for pid in $(grep -lsz -F -- "$scratch" /proc/[0-9]*/task/[0-9]*/environ |
                 cut -d / -f 3 | sort -u); do
        [ "$pid" = $$ ] || kill -KILL "$pid" 2>/dev/null
    done
}
trap 'end_wine; end_leftovers; rm -rf "$scratch"' EXIT # however the run ends, a signal too
export TMPDIR=$scratch
# Where every test skipped here says so, with why (tests/stopping.py).
export COSTGEN_SKIPS=$scratch/skipped
declare -A running logs # the steps running, by name: their pid (their session's); their logs
failed=()               # what failed, a line each

# step NAME LOG: starts the step in a session of its own, what it prints into LOG.
step() {
    setsid -w "$0" --step "$1" "$jobs" "$fuzz_seconds" >"$2" 2>&1 &
    running[$1]=$!
    logs[$1]=$2
}

# finish NAME: waits for the step to end; its status. It stays among the running steps while it
# runs, so that a stop meanwhile ends it too.
finish() {
    local pid=${running[$1]} status
    wait "$pid"
    status=$?
    unset "running[$1]"
    return $status
}

# sessions_gone SESSION...: waits until nothing of the steps' sessions is left but what has
# ended, or 20 s. Once stopped, the tests clean up after themselves (their own children too,
# such as a Wine server, which saves into its folder as it ends) and may outlive the step's
# ctest meanwhile; the scratch folder and the trees are theirs until then.
sessions_gone() {
    local until=$((SECONDS + 20))
    while [ $# -gt 0 ] && [ $SECONDS -lt $until ] &&
        ps -e -o sid=,stat= | awk -v s=" $* " \
            '$2 !~ /^Z/ && index(s, " " $1 " ") { found = 1 } END { exit !found }'; do
        sleep 0.1
    done
}

# end NAME: ends a step that still runs, and all it started.
end() {
    local pid=${running[$1]:-}
    [ -n "$pid" ] || return 0
    unset "running[$1]"
    kill -TERM -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    sessions_gone "$pid"
}

# Stopped by SIGNAL: every step ends, and all it started; then the run ends by that signal,
# which make reports in one line.
stopped() {
    trap '' INT TERM HUP PIPE
    local name sessions=()
    for name in "${!running[@]}"; do
        sessions+=("${running[$name]}")
        kill -TERM -- "-${running[$name]}" 2>/dev/null
    done
    wait
    sessions_gone "${sessions[@]}"
    trap - "$1" # dying by it still runs the EXIT trap, which removes the scratch folder
    kill -s "$1" $$
}
# A reader of the output that goes away (make test | head) stops the run too.
for sig in INT TERM HUP PIPE; do
    trap "stopped $sig" $sig
done

# What a ctest step's log says failed: each test that failed, then its cases (a Python test's
# FAIL and ERROR lines, the cases a GoogleTest program names as failed).
failures_in() {
    awk '
        / Test +#[0-9]+: .*\*\*\*/ { name = $0; sub(/.*Test +#[0-9]+: /, "", name); sub(/ .*/, "", name); print name; delete seen }
        /^(FAIL|ERROR): / { if (!($0 in seen)) { seen[$0]; print "    " $0 } }
        /^\[  FAILED  \] [^ ]+\.[^ ]+/ { c = $4; sub(/,$/, "", c); if (c != name && !(c in seen)) { seen[c]; print "    " c } }
    ' "$1"
}

# What a ctest log says but for the lines of the tests that passed (and the times by label): the
# output of the failing ones first, then ctest's own summary.
without_passing() {
    grep -vE '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$|^Test project |sec\*proc|^Label Time Summary:$|^$' "$1"
}

# show NAME STATUS: a step's outcome: a summary, or, when it failed, what it printed but for the
# tests that passed.
show() {
    local name=$1 status=$2 log=${logs[$1]} line
    if [ "$status" -eq 0 ]; then
        grep -E '^(100% tests passed|Total Test time)' "$log"
        return
    fi
    without_passing "$log"
    if grep -q '^The following tests FAILED:' "$log"; then
        while IFS= read -r line; do failed+=("$line"); done < <(failures_in "$log")
    else
        failed+=("$name (its output is above)")
    fi
}

# The cases skipped here, each once, with why; then the list of what failed, if anything did.
close() {
    if [ -s "$COSTGEN_SKIPS" ]; then
        stage "skipped here, with why:"
        sort -u "$COSTGEN_SKIPS" | sed 's/^/    /'
    fi
    [ ${#failed[@]} -eq 0 ] && exit 0
    stage "failed:"
    printf '    %s\n' "${failed[@]}"
    exit 1
}

stage "formatting: clang-format"
make --no-print-directory check-format || exit 1

# make check: the plain tree and its unit tests, and the Windows tree built beside it, so that
# a Windows source that does not compile fails the loop too (its tests need Wine: make test).
if [ "$goal" = check ]; then
    stage "plain tree (build/) and Windows tree (build-windows/): configuring and building"
    mkdir -p build build-windows
    step configure-plain build/configure.log
    step configure-windows build-windows/configure.log
    for name in configure-plain configure-windows; do
        finish "$name" || { show "$name" 1; exit 1; }
    done
    step build-plain build/build.log
    step build-windows build-windows/build.log
    for name in build-plain build-windows; do
        finish "$name" || { show "$name" 1; exit 1; }
    done
    stage "plain tree: unit tests"
    step unit-tests build/unit.log
    finish unit-tests
    show unit-tests $?
    close
fi

stage "configuring the plain tree (build/), the sanitizer tree (build-san/, clang), the POSIX tree (build-posix/) and the Windows tree (build-windows/, mingw-w64)"
mkdir -p build build-san build-posix build-windows
step configure-plain build/configure.log
step configure-san build-san/configure.log
step configure-posix build-posix/configure.log
step configure-windows build-windows/configure.log
configured=0
for name in configure-plain configure-san configure-posix configure-windows; do
    finish "$name" || { show "$name" 1; configured=1; }
done
[ $configured -eq 0 ] || exit 1

stage "plain tree: building the program and its tests"
step build-plain build/build.log
finish build-plain || { show build-plain 1; exit 1; }

# The README's commands use build/ as a reader would, its unit tests too: they run last of
# these (RUN_SERIAL), never beside a unit test of the tree.
stage "plain tree: unit and end-to-end tests, then the README's commands, in the background (build/tests.log)"
step plain-tests build/tests.log

# The packaging tests are the longest chain: two builds of their own and the packager's run of
# every test; they start now, and the sanitizer tree builds at the lowest priority, in the
# time the tests leave.
stage "plain tree: the packaging tests, one at a time, in the background (build/packaging.log)"
step packaging-tests build/packaging.log

stage "sanitizer tree: building the program, its tests and the fuzz target, at the lowest priority"
step build-san build-san/build.log

# As each ends: the sanitizer tree's tests start once it is built, beside ten seconds of fuzzing,
# and the POSIX tree (every portable path in place of Linux's own) builds then, at the lowest
# priority, its unit and end-to-end tests running once it is built; the plain tree's tests
# failing stop what would show their failures again.
declare -A status_of
while [ ${#running[@]} -gt 0 ]; do
    wait -n -p ended "${running[@]}"
    status=$?
    for name in "${!running[@]}"; do
        [ "${running[$name]}" = "$ended" ] || continue
        unset "running[$name]"
        status_of[$name]=$status
    done
    if [ "${status_of[plain-tests]:-0}" -ne 0 ]; then
        for name in packaging-tests build-san san-tests fuzz build-posix posix-tests \
                    build-windows windows-tests; do
            end "$name"
        done
        continue
    fi
    if [ -n "${status_of[build-san]:-}" ] && [ -z "${logs[build-posix]:-}" ]; then
        stage "POSIX tree: building the program and its tests on the portable paths alone, at the lowest priority"
        step build-posix build-posix/build.log
    fi
    if [ "${status_of[build-san]:-1}" -eq 0 ] && [ -z "${logs[san-tests]:-}" ]; then
        stage "sanitizer tree: the tests under AddressSanitizer and UBSan (all but the three that build the program again), beside ${fuzz_seconds} s of fuzzing, in the background (build-san/tests.log)"
        step fuzz build-san/fuzz.log
        step san-tests build-san/tests.log
    fi
    if [ "${status_of[build-posix]:-1}" -eq 0 ] && [ -z "${logs[posix-tests]:-}" ]; then
        stage "POSIX tree: its unit and end-to-end tests, in the background (build-posix/tests.log)"
        step posix-tests build-posix/tests.log
    fi
    if [ -n "${status_of[build-posix]:-}" ] && [ -z "${logs[build-windows]:-}" ]; then
        stage "Windows tree: building costgen.exe with mingw-w64, at the lowest priority"
        step build-windows build-windows/build.log
    fi
    if [ "${status_of[build-windows]:-1}" -eq 0 ] && [ -z "${logs[windows-tests]:-}" ]; then
        stage "Windows tree: costgen.exe under Wine beside the plain tree's program, in the background (build-windows/tests.log)"
        step windows-tests build-windows/tests.log
    fi
done

stage "plain tree: unit and end-to-end tests, the README's commands"
show plain-tests "${status_of[plain-tests]}"
stage "plain tree: packaging tests"
if [ "${status_of[plain-tests]}" -ne 0 ]; then
    echo "Not run to the end: they would run the failing tests again."
else
    show packaging-tests "${status_of[packaging-tests]}"
fi

# built TREE BUILD: whether the tree's tests ran: not when the plain tree's failed, nor when its
# own build did (which is shown then).
built() {
    if [ "${status_of[plain-tests]}" -ne 0 ]; then
        stage "$1: not run, since the plain tree's tests failed"
    elif [ "${status_of[$2]:-1}" -ne 0 ]; then
        stage "$1: the build failed"
        show "$2" 1
    else
        return 0
    fi
    return 1
}

if built "sanitizer tree" build-san; then
    stage "sanitizer tree: the tests under AddressSanitizer and UBSan"
    show san-tests "${status_of[san-tests]}"
    stage "fuzzing the data file reader: libFuzzer's summary"
    if [ "${status_of[fuzz]}" -eq 0 ]; then
        grep -E '^(Done|stat::)' build-san/fuzz.log
    else
        tail -n 40 build-san/fuzz.log
        failed+=("fuzzing the data file reader (build-san/fuzz.log)")
    fi
fi

if built "POSIX tree" build-posix; then
    stage "POSIX tree: unit and end-to-end tests on the portable paths"
    show posix-tests "${status_of[posix-tests]}"
fi

if built "Windows tree" build-windows; then
    stage "Windows tree: costgen.exe under Wine"
    show windows-tests "${status_of[windows-tests]}"
fi

close
