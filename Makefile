# The user's entry points. Everything builds through CMake into build/.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test battle clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# A hundred rounds of the bomber against the replicator: one line per warrior,
# its rounds won alone and its rounds ended with both alive.
battle: build
	./$(BUILD)/skirmond -r 100 examples/dwarf.red examples/paper.red

clean:
	rm -rf $(BUILD) build-*

# Simulated cycles per second of the round engine on hand-built warriors,
# built with the benchmarks in its own directory.
BENCH_BUILD ?= build-bench
.PHONY: bench
bench:
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DSKIRMOND_BENCH=ON -DSKIRMOND_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target skirmond_bench skirmond_bench_fixed
	./$(BENCH_BUILD)/bench/skirmond_bench
