# The user's entry points. Everything builds through CMake into build/.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

PREFIX ?= /usr/local

.PHONY: all build test tests-on battle install package clean python bench-python

all: build

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

$(BUILD)/CMakeCache.txt:
	$(CONFIGURE)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The groups of packages/debian.txt that make test needs. Missing ones are
# installed first (as root or through sudo -n), or make test prints the
# apt-get line that would and stops; a configure step made before they were
# installed runs again, and so does one that left the tests off. Then it stops
# with the configure step's reason when the tests are still off and, with
# SKIRMOND_REQUIRE_ALL=1, when a part was left out for a missing package.
TEST_PACKAGE_GROUPS = battle programs python tests browser package
tests-on:
	@missing=$$(packages/debian.sh missing $(TEST_PACKAGE_GROUPS)); \
	packages/debian.sh install --for "make test" $(TEST_PACKAGE_GROUPS) || exit 1; \
	if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  echo "$(CONFIGURE)"; $(CONFIGURE) || exit 1; \
	elif [ -n "$$missing" ] || grep -q '^SKIRMOND_TESTS_OFF:INTERNAL=.' $(BUILD)/CMakeCache.txt; then \
	  cmake $(BUILD) > /dev/null || exit 1; \
	fi
	@reason=$$(sed -n 's/^SKIRMOND_TESTS_OFF:INTERNAL=//p' $(BUILD)/CMakeCache.txt); \
	if [ -n "$$reason" ]; then echo "$$reason" >&2; exit 1; fi
	@left_out=$$(sed -n 's/^SKIRMOND_LEFT_OUT:INTERNAL=//p' $(BUILD)/CMakeCache.txt); \
	if [ "$${SKIRMOND_REQUIRE_ALL:-}" = 1 ] && [ -n "$$left_out" ]; then \
	  echo "SKIRMOND_REQUIRE_ALL=1, and parts are left out:" >&2; \
	  echo "$$left_out" | tr ';' '\n' | sed 's/^/  /' >&2; exit 1; \
	fi

# After ctest's summary, the tests it skipped and the reason each gave (read
# from the run's JUnit report), so that a skip never passes unexplained; with
# SKIRMOND_REQUIRE_ALL=1 a skipped test fails the run.
TEST_REPORT = $(abspath $(BUILD))/Testing/last-run.xml
test: tests-on
	cmake --build $(BUILD) -j $(JOBS)
	@rm -f $(TEST_REPORT)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --output-junit $(TEST_REPORT); \
	  status=$$?; tests/skip_reasons.sh $(TEST_REPORT) || status=1; exit $$status

# A hundred rounds of the bomber against the replicator: one line per warrior,
# its rounds won alone and its rounds ended with both alive. Only the program
# is built.
battle: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target skirmond
	$(abspath $(BUILD))/skirmond -r 100 examples/dwarf.red examples/paper.red

# The programs into $(PREFIX)/bin, their manual pages, the library, its
# headers and CMake package, the Python module and the examples
# (PREFIX=~/.local needs no root). Builds exactly what the install rules
# copy: the target skirmond_install_set.
install: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target skirmond_install_set
	cmake --install $(BUILD) --prefix $(PREFIX)

# The same as a Debian package, $(BUILD)/skirmond_VERSION-RELEASE_ARCH.deb;
# the dependencies on shared libraries are found with dpkg-shlibdeps.
package: need-dpkg-dev $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target skirmond_install_set
	cd $(BUILD) && cpack -G DEB

.PHONY: need-dpkg-dev
need-dpkg-dev:
	@command -v dpkg-shlibdeps > /dev/null && command -v file > /dev/null || { \
	  echo "make package needs dpkg-shlibdeps and file: install the packages dpkg-dev and file (apt-get install dpkg-dev file)" >&2; exit 1; }

clean:
	rm -rf $(BUILD) build-*
	-git worktree prune 2> /dev/null

# Both builds of every program on the same inputs, compared byte for byte:
# BASE's programs are built in build-compare/<commit> (once per commit), the
# working tree's in $(BUILD); SOURCES generated sources (seed SEED) run
# there, with the fuzzing inputs, the golden battles and every warrior of
# ../shared/warriors. Each kind of difference is printed with its input
# shrunk; the status is 1 when there is one. PROGRAMS picks programs
# (skirmond,skirmond-asm,skirmond-hill,skirmond-view), COMPARE_JOBS the jobs.
SOURCES ?= 100000
SEED ?= 1
COMPARE_JOBS ?= $(JOBS)
PROGRAMS ?= skirmond,skirmond-asm,skirmond-hill,skirmond-view
.PHONY: compare
compare:
	@if [ -z "$(BASE)" ]; then echo "make compare needs BASE=<commit>, for example BASE=HEAD~1" >&2; exit 2; fi
	python3 tools/compare/compare.py --base "$(BASE)" --build $(BUILD) --sources $(SOURCES) \
	  --seed $(SEED) --jobs $(COMPARE_JOBS) --programs $(PROGRAMS)

# The Python package into $(BUILD)/python/skirmond (import it with
# PYTHONPATH=$(BUILD)/python), for the interpreter CMake chose.
PYTHON = $(shell sed -n 's/^Python_EXECUTABLE:[A-Z]*=//p' $(BUILD)/CMakeCache.txt)
python: $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) > /dev/null
	@cmake --build $(BUILD) --target help | grep -q skirmond_python || \
	  { echo "The Python module needs pybind11 and the Python headers: apt-get install pybind11-dev python3-dev"; exit 1; }
	cmake --build $(BUILD) -j $(JOBS) --target skirmond_python skirmond

# The Python module's call overhead against starting the program, its battle
# speed against the C++ API's, and an evolver's evaluation step through
# score_many against score called candidate by candidate (with
# SKIRMOND_REFERENCE_PYTHON=<an older build>/python, that module's score too).
bench-python: python
	cmake --build $(BUILD) -j $(JOBS) --target skirmond_api_time
	$(PYTHON) bench/python_bench.py $(BUILD)

# One battle, a set of battles and score_many on every CPU through the Python
# module's threads, against as many processes sharing the same rounds, taken
# in turns (BENCH_THREADS_REPEATS times, 5 unless set).
BENCH_THREADS_REPEATS ?= 5
.PHONY: bench-python-threads
bench-python-threads: python
	$(PYTHON) bench/python_threads.py $(BUILD) --repeats $(BENCH_THREADS_REPEATS)

# skirmond.evolve for BENCH_EVOLVE_MINUTES (10) from random warriors against
# one half of ../shared/warriors/94nop, then examples/python/evolver.py for
# as long; each best warrior ranked by skirmond-hill on a hill of the other
# half, with the CPUs' use and the rounds a second beside score_many alone.
BENCH_EVOLVE_MINUTES ?= 10
.PHONY: bench-evolve
bench-evolve: python
	cmake --build $(BUILD) -j $(JOBS) --target skirmond-hill
	$(PYTHON) bench/evolve_bench.py $(BUILD) $(BENCH_EVOLVE_MINUTES)

# Simulated cycles per second of the round engine on the benchmark mix of
# real warrior pairs (with the plain engine beside it) and on hand-built
# warriors, then assembly time against the number of generated lines; built
# with the benchmarks in its own directory.
BENCH_BUILD ?= build-bench
BENCH_TARGETS = skirmond_bench skirmond_bench_fixed skirmond_bench_mix skirmond_bench_asm skirmond_bench_threads
.PHONY: bench bench-build
bench-build:
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DSKIRMOND_BENCH=ON -DSKIRMOND_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target $(BENCH_TARGETS)

bench: bench-build
	$(abspath $(BENCH_BUILD))/bench/skirmond_bench
	$(abspath $(BENCH_BUILD))/bench/skirmond_bench_asm
	$(abspath $(BENCH_BUILD))/bench/skirmond_bench_threads

# Wall time of a round robin of the 105 warriors of ../shared/warriors/94nop,
# 100 rounds a pair, on one thread and on every CPU; then on every CPU filled
# into an empty store, and with one warrior more played from that store.
.PHONY: bench-hill
bench-hill: build
	bench/hill.sh $(abspath $(BUILD))/skirmond-hill

# Host instructions per simulated cycle under callgrind, per pair of the mix
# and over the mix, counted inside the round engine only: the table engine,
# then the plain engine. BENCH_ROUNDS rounds of each pair.
BENCH_ROUNDS ?= 5
.PHONY: bench-count need-valgrind
need-valgrind:
	@command -v valgrind > /dev/null || { \
	  echo "make bench-count needs valgrind: install the package valgrind (apt-get install valgrind)" >&2; exit 1; }

bench-count: need-valgrind bench-build
	bench/count.sh $(abspath $(BENCH_BUILD))/bench/skirmond_bench_mix $(BENCH_ROUNDS)
	bench/count.sh $(abspath $(BENCH_BUILD))/bench/skirmond_bench_mix $(BENCH_ROUNDS) --reference

# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
ASAN_BUILD ?= build-asan
.PHONY: test-sanitize
ASAN_REPORT = $(abspath $(ASAN_BUILD))/Testing/last-run.xml
test-sanitize:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSKIRMOND_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	@rm -f $(ASAN_REPORT)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --output-junit $(ASAN_REPORT); \
	  status=$$?; tests/skip_reasons.sh $(ASAN_REPORT); exit $$status

# The libFuzzer entries (clang): the assembler on any source, the command line
# on any arguments, the engine on any core. `make fuzz` runs each for
# FUZZ_SECONDS on FUZZ_WORKERS parallel jobs; `make fuzz-smoke` for 20 seconds.
# Corpora and reproducers stay under $(FUZZ_BUILD).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_WORKERS ?= 4
.PHONY: fuzz-build fuzz fuzz-smoke
fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Release -DSKIRMOND_FUZZ=ON -DSKIRMOND_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target asm_fuzz cli_fuzz engine_fuzz
	fuzz/seed.sh $(FUZZ_BUILD)/corpus-seed

fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_WORKERS)

fuzz-smoke: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) 20 1

# The engine built from portable C++ only (-DSKIRMOND_ENGINE_PORTABLE=ON: no
# assembly, no registers kept across handlers), as on a compiler or processor
# the engine has no tricks for: the engine's tests, the fuzz regressions and
# the golden battles, which must give the same results as the default build.
PORTABLE_BUILD ?= build-portable
.PHONY: test-portable
test-portable:
	cmake -S . -B $(PORTABLE_BUILD) -DCMAKE_BUILD_TYPE=Release -DSKIRMOND_ENGINE_PORTABLE=ON -DSKIRMOND_PYTHON=OFF
	cmake --build $(PORTABLE_BUILD) -j $(JOBS) --target skirmond skirmond_engine_tests skirmond_e2e_tests \
	  engine_fuzz_replay cli_fuzz_replay
	ctest --test-dir $(PORTABLE_BUILD) --output-on-failure -j $(JOBS) \
	  -R '^((Alloc|Engine|EngineDiff|Handlers|Load|Pspace|Reduce|Step|Golden)\.|FuzzRegressions\.(engine|cli)$$)'

# The committed tree (HEAD, or FRESH_COMMIT: a branch or tag), cloned afresh
# into Debian roots made from nothing but packages of that commit's list and
# git: make battle on a root of the battle group alone, then make battle and
# make test on a root of make test's groups, with no network, where a part
# left out or a test skipped fails the run (packages/fresh.sh). The roots are
# kept between runs, keyed by their packages; the scratch layers over them
# stay in $(FRESH_BUILD).
FRESH_BUILD ?= build-fresh
.PHONY: test-fresh
FRESH_COMMIT ?= HEAD
test-fresh:
	SKIRMOND_FRESH_COMMIT=$(FRESH_COMMIT) packages/fresh.sh . $(FRESH_BUILD) $(TEST_PACKAGE_GROUPS)

# The threaded battles built with ThreadSanitizer: the driver's tests (rounds
# on several threads, two battles at once, many battles on one pool, stopped
# and watched play) and the program's golden battles at one and several
# threads.
TSAN_BUILD ?= build-tsan
.PHONY: test-tsan
test-tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSKIRMOND_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target skirmond skirmond_driver_tests skirmond_e2e_tests
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -R '^((Run|Api|ManyBattles|Pool|StopAndProgress)\.|Golden\.Threads)'
