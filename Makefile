# The two commands a new machine needs: `make run` and `make test`.
BUILD     := build
BUILD_SAN := build-san
JOBS      ?= 2

FUZZ_SECONDS ?= 60
PREFIX    ?= /usr/local
DESTDIR   ?=

.PHONY: all build run test bench fuzz install clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Runs the generator in run/, a scratch folder holding a copy of the sample data file.
run: build
	mkdir -p run
	cp -n data/DOR_DEF.DAT run/ 2>/dev/null || true
	cd run && ../$(BUILD)/costgen

# Every test, in a plain build and again under AddressSanitizer and UndefinedBehaviorSanitizer.
test: build
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DCOSTGEN_SANITIZE=ON >/dev/null
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD_SAN) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10

# The program, its manual page and the sample data file under $(DESTDIR)$(PREFIX).
install:
	@test -f $(BUILD)/CMakeCache.txt || $(MAKE) --no-print-directory build
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Figures, not tests: the stages under Google Benchmark, then whole runs against a bare start.
bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCOSTGEN_BENCH=ON -DCOSTGEN_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS)
	./build-bench/bench/costgen_bench
	./build-bench/bench/process_bench build-bench/costgen build-bench/bench/bare_start \
	      build-bench/bench/peak_rss data 1000

# libFuzzer on the data file reader, under AddressSanitizer and UBSan. New inputs it finds
# go to build-fuzz/corpus, not into the seed corpus.
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCOSTGEN_FUZZ=ON -DCOSTGEN_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target reader_fuzz
	mkdir -p build-fuzz/corpus
	./build-fuzz/reader_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	      build-fuzz/corpus tests/tariff/fuzz_corpus 2>&1 | tail -n 12

clean:
	rm -rf $(BUILD) $(BUILD_SAN) build-bench build-fuzz
