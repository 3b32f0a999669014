# The two commands a new machine needs: `make run` and `make test`. Each build's flags are
# written once, as a preset in CMakePresets.json; these targets only call them.
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)

FUZZ_SECONDS ?= 60
PREFIX    ?= /usr/local
DESTDIR   ?=
# make install's own build, so that it never changes what build/costgen looks for.
INSTALL_BUILD ?= build-install

# The sources clang-format keeps in the project's style (.clang-format).
FORMATTED = $(shell git ls-files '*.cpp' '*.hpp' '*.c' 2>/dev/null || \
                    find src tests bench -name '*.cpp' -o -name '*.hpp' -o -name '*.c')

.PHONY: all build run check test bench fuzz install clean format check-format

all: build

# The program alone (preset release, linked statically): no test framework is needed.
build:
	cmake --preset release >/dev/null
	MAKELEVEL= cmake --build build -j $(JOBS) --target costgen

# Runs the generator in run/, a scratch folder holding a copy of the sample data file.
run: build run/DOR_DEF.DAT
	cd run && ../build/costgen

run/DOR_DEF.DAT: data/DOR_DEF.DAT
	mkdir -p run
	cp data/DOR_DEF.DAT run/DOR_DEF.DAT

# The edit-compile-test loop: formatting, the plain tree (preset dev) and its unit tests.
check: check-format
	cmake --preset dev >/dev/null
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS) -L unit

# Every test: the plain tree first, so a failure shows early; then every test again under
# AddressSanitizer and UndefinedBehaviorSanitizer (preset san), with ten seconds of fuzzing
# beside them (their end-to-end tests mostly wait for the program). The fuzz target is built
# beside the sanitizer tree; its summary comes first, then the sanitizer tree's test log.
test: check-format
	cmake --preset dev >/dev/null
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)
	cmake --preset san >/dev/null
	cmake --preset fuzz >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target reader_fuzz > build-fuzz/build.log 2>&1 & \
	  fuzz=$$!; cmake --build build-san -j $(JOBS); san=$$?; \
	  wait $$fuzz || { cat build-fuzz/build.log; exit 1; }; test $$san -eq 0
	@(cd build-san && ctest --output-on-failure -j $(JOBS) > ctest.log 2>&1) & san=$$!; \
	  $(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10; fuzz=$$?; \
	  wait $$san; status=$$?; cat build-san/ctest.log; \
	  test $$status -eq 0 && test $$fuzz -eq 0

# The program (stripped, static), its manual page and the sample data file under
# $(DESTDIR)$(PREFIX). The program is built for PREFIX, since it looks there for the sample.
install:
	cmake --preset release -B $(INSTALL_BUILD) -DCMAKE_INSTALL_PREFIX="$(PREFIX)" >/dev/null
	cmake --build $(INSTALL_BUILD) -j $(JOBS) --target costgen
	DESTDIR="$(DESTDIR)" cmake --install $(INSTALL_BUILD) --strip

# Figures, not tests: the stages under Google Benchmark, then whole runs against a bare start.
bench:
	cmake --preset bench >/dev/null
	cmake --build build-bench -j $(JOBS)
	@echo "The three stages on a full table of 1199 entries: sorting it from four orders,"
	@echo "reading a data file into it, writing it as the cost file (scratch file, sync, rename)."
	./build-bench/bench/costgen_bench
	./build-bench/bench/process_bench build-bench/costgen build-bench/bench/bare_start \
	      build-bench/bench/io_floor build-bench/bench/peak_rss 1000

# libFuzzer on the data file reader, under AddressSanitizer and UBSan. New inputs it finds
# go to build-fuzz/corpus, not into the seed corpus. Its summary is shown; a failure shows
# the end of its report and fails the target.
fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target reader_fuzz
	mkdir -p build-fuzz/corpus
	@./build-fuzz/reader_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	      build-fuzz/corpus tests/tariff/fuzz_corpus > build-fuzz/fuzz.log 2>&1; \
	  status=$$?; \
	  if [ $$status -eq 0 ]; then grep -E '^(Done|stat::)' build-fuzz/fuzz.log; \
	  else tail -n 40 build-fuzz/fuzz.log; fi; \
	  exit $$status

# Formatting: check-format fails on a file that clang-format would change; format changes it.
check-format:
	@clang-format --dry-run --Werror $(FORMATTED)

format:
	clang-format -i $(FORMATTED)

clean:
	rm -rf build build-san build-bench build-fuzz $(INSTALL_BUILD) run
