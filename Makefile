# The two commands a new machine needs: `make run` and `make test`. Each build's flags are
# written once, as a preset in CMakePresets.json; these targets only call them.
# The processors: nproc on Linux, sysctl on macOS and the BSDs.
JOBS      ?= $(shell nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)
# No "Entering directory" lines from the builds' own makes.
MAKEFLAGS += --no-print-directory
# Ninja where it is installed, make where not; a tree keeps the generator it was made with.
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),-G Ninja)
configure = cmake --preset $(1) $(if $(wildcard $(2)/CMakeCache.txt),,$(GENERATOR)) >/dev/null

FUZZ_SECONDS ?= 60
PREFIX    ?= /usr/local
DESTDIR   ?=
# make install's own build, so that it never changes what build/costgen looks for.
INSTALL_BUILD ?= build-install

# The sources clang-format keeps in the project's style (.clang-format).
FORMATTED = $(shell git ls-files '*.cpp' '*.hpp' '*.c' 2>/dev/null || \
                    find src tests bench -name '*.cpp' -o -name '*.hpp' -o -name '*.c')

.PHONY: all build run check test bench fuzz install clean format check-format windows dist-windows

all: build

# The program alone (preset release, linked statically): no test framework is needed.
build:
	@$(call configure,release,build)
	@cmake --build build -j $(JOBS) --target costgen

# costgen.exe for Windows, cross-compiled with mingw-w64 and linked statically: one 32-bit file,
# for every Windows from XP SP3 to 11, that needs no DLL beyond Windows' own.
windows:
	@$(call configure,windows,build-windows)
	@cmake --build build-windows -j $(JOBS) --target costgen

# The zip a Windows user unpacks beside DORVANTIX (the Windows tree's target dist says what it
# holds).
VERSION = $(shell grep -o 'costgen VERSION [0-9.]*' CMakeLists.txt | cut -d ' ' -f 3)
dist-windows: windows
	@cmake --build build-windows -j $(JOBS) --target dist
	@echo build-windows/costgen-$(VERSION)-windows.zip

# Runs the generator in run/, a scratch folder holding a copy of the sample data file.
run: build run/DOR_DEF.DAT
	cd run && ../build/costgen

run/DOR_DEF.DAT: data/DOR_DEF.DAT
	mkdir -p run
	cp data/DOR_DEF.DAT run/DOR_DEF.DAT

# The edit-compile-test loop: formatting, the plain tree (preset dev) and its unit tests, the
# declared lists against the manual page and the keystroke examples among them; it says little
# unless something fails (tests/run_all.sh).
check:
	@tests/run_all.sh check $(JOBS)

# Every test: the plain tree and all its tests (the packaging tests keep their trees under
# build/), then every test again under AddressSanitizer and UBSan in the clang tree but the
# three that build or install the program again, with ten seconds of fuzzing beside them
# (tests/run_all.sh says how the stages overlap).
test:
	@tests/run_all.sh $(JOBS) 10

# The program (stripped, static), its manual page and the sample data file under
# $(DESTDIR)$(PREFIX). The program is built for PREFIX, since it looks there for the sample.
install:
	@$(call configure,release -B $(INSTALL_BUILD) -DCMAKE_INSTALL_PREFIX="$(PREFIX)",$(INSTALL_BUILD))
	@cmake --build $(INSTALL_BUILD) -j $(JOBS) --target costgen
	@DESTDIR="$(DESTDIR)" cmake --install $(INSTALL_BUILD) --strip

# Figures, not tests: the stages under Google Benchmark, then whole runs against a bare start.
bench:
	@$(call configure,bench,build-bench)
	@cmake --build build-bench -j $(JOBS)
	@echo "The three stages on a full table of 1199 entries: sorting it from four orders,"
	@echo "reading a data file into it, writing it as the cost file (scratch file, sync, rename)."
	./build-bench/bench/costgen_bench
	./build-bench/bench/process_bench build-bench/costgen build-bench/bench/bare_start \
	      build-bench/bench/io_floor build-bench/bench/peak_rss 1000

# libFuzzer on the data file reader, under AddressSanitizer and UBSan, in the sanitizer tree.
# New inputs it finds go to build-san/corpus, not into the seed corpus. Its summary is shown;
# a failure shows the end of its report and fails the target.
fuzz:
	@$(call configure,san,build-san)
	@cmake --build build-san -j $(JOBS) --target reader_fuzz
	@mkdir -p build-san/corpus
	@./build-san/reader_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	      build-san/corpus tests/tariff/fuzz_corpus > build-san/fuzz.log 2>&1; \
	  status=$$?; \
	  if [ $$status -eq 0 ]; then grep -E '^(Done|stat::)' build-san/fuzz.log; \
	  else tail -n 40 build-san/fuzz.log; fi; \
	  exit $$status

# Formatting: check-format fails on a file that clang-format would change; format changes it.
check-format:
	@clang-format --dry-run --Werror $(FORMATTED)

format:
	clang-format -i $(FORMATTED)

clean:
	rm -rf build build-san build-posix build-windows build-bench $(INSTALL_BUILD) run
