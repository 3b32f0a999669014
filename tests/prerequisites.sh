#!/usr/bin/env bash
# What `make check` (check) or `make test` (test) needs, looked for before anything is built:
# when something is missing, each thing is named, with the README's lines that install it all,
# and the status is 1.
#
#   tests/prerequisites.sh check|test
set -u
cd "$(dirname "$0")/.."
goal=${1:-test}
missing=()

# need NAME COMMAND...: NAME is missing unless COMMAND succeeds.
need() {
    local name=$1
    shift
    "$@" >/dev/null 2>&1 || missing+=("$name")
}
found() { command -v "$1"; }

need cmake found cmake
need make found make
need "a C++ compiler (g++)" found c++
need clang-format found clang-format
need python3 found python3
need "groff (groff-base)" found groff
need "GoogleTest (libgtest-dev)" sh -c 'echo "#include <gtest/gtest.h>" | c++ -x c++ -E - -o /dev/null'
need "the mingw-w64 cross compiler (g++-mingw-w64-i686-win32)" found i686-w64-mingw32-g++-win32
if [ "$goal" = test ]; then
    need "pexpect for python3 (python3-pexpect)" python3 -c 'import pexpect'
    need tmux found tmux
    need strace found strace
    need dash found dash
    need "clang (clang)" found clang++
    need "32-bit Wine (wine32:i386)" test -x /usr/lib/wine/wine
    need "clang's sanitizer and libFuzzer runtimes (libclang-rt-dev)" sh -c \
        'for r in asan ubsan_standalone fuzzer; do
             ls "$(clang++ -print-resource-dir)"/lib/linux/libclang_rt.$r-*.a || exit 1
         done'
fi

[ ${#missing[@]} -eq 0 ] && exit 0
printf 'make %s needs what is not found here:\n' "$goal"
printf '    %s\n' "${missing[@]}"
echo "On Debian or Ubuntu, the README's lines install it all:"
# Its install commands, each with the lines it continues onto.
awk '/^    (apt-get install|dpkg)/ { on = 1 } on { print } on && !/\\$/ { on = 0 }' README.md
exit 1
