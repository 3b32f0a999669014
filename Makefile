# The two commands a new machine needs: `make run` and `make test`.
BUILD     := build
BUILD_SAN := build-san
JOBS      ?= 2

FUZZ_SECONDS ?= 60
PREFIX    ?= /usr/local
DESTDIR   ?=

# How the builds that check us are configured: every test, warnings as errors.
CHECKED := -DCOSTGEN_TESTS=ON -DCOSTGEN_WERROR=ON

.PHONY: all build run test bench fuzz install clean

all: build

# The program alone: no test framework is needed to build or run it.
build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target costgen

# Runs the generator in run/, a scratch folder holding a copy of the sample data file.
run: build run/DOR_DEF.DAT
	cd run && ../$(BUILD)/costgen

run/DOR_DEF.DAT: data/DOR_DEF.DAT
	mkdir -p run
	cp data/DOR_DEF.DAT run/DOR_DEF.DAT

# Every test, in a plain build and again under AddressSanitizer and UndefinedBehaviorSanitizer.
test:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CHECKED) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DCOSTGEN_SANITIZE=ON $(CHECKED) >/dev/null
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD_SAN) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10

# The program (stripped), its manual page and the sample data file under $(DESTDIR)$(PREFIX).
# The program is built for PREFIX, since it looks there for the sample data.
install:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$(PREFIX)" >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target costgen
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --strip

# Figures, not tests: the stages under Google Benchmark, then whole runs against a bare start.
bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCOSTGEN_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	@echo "The three stages on a full table of 1199 entries: sorting it from four orders,"
	@echo "reading a data file into it, writing it as the cost file (scratch file, sync, rename)."
	./build-bench/bench/costgen_bench
	./build-bench/bench/process_bench build-bench/costgen build-bench/bench/bare_start \
	      build-bench/bench/peak_rss data 1000

# libFuzzer on the data file reader, under AddressSanitizer and UBSan. New inputs it finds
# go to build-fuzz/corpus, not into the seed corpus. Its summary is shown; a failure shows
# the end of its report and fails the target.
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCOSTGEN_FUZZ=ON -DCOSTGEN_WERROR=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target reader_fuzz
	mkdir -p build-fuzz/corpus
	@./build-fuzz/reader_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	      build-fuzz/corpus tests/tariff/fuzz_corpus > build-fuzz/fuzz.log 2>&1; \
	  status=$$?; \
	  if [ $$status -eq 0 ]; then grep -E '^(Done|stat::)' build-fuzz/fuzz.log; \
	  else tail -n 40 build-fuzz/fuzz.log; fi; \
	  exit $$status

clean:
	rm -rf $(BUILD) $(BUILD_SAN) build-bench build-fuzz run
