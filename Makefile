# The front door. `make run` builds and starts the app; `make test` builds and runs every test.
BUILD_DIR ?= build/release
SAN_DIR   ?= build/san
DEBUG_DIR ?= build/debug
BENCH_DIR ?= build/bench
JOBS      ?= $(shell nproc)
# Tests at once: the ad and window tests spend much of their time waiting on the web engine's
# and the X server's processes, so on a machine of few cores (CI may get two) four at a time
# keep the cores busy; from four cores up, one per core.
TEST_JOBS ?= $(shell n=$$(nproc); echo $$(( n < 4 ? 4 : n )))
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
ARGS      ?=

.PHONY: all deps configure build run test bench san san-build debug fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

# lld links the test programs in a fraction of the time the default linker takes (as in san-build).
REL_LINK := -fuse-ld=lld
$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_EXE_LINKER_FLAGS="$(REL_LINK)" -DCMAKE_SHARED_LINKER_FLAGS="$(REL_LINK)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$(REL_LINK)" $(if $(WERROR),-DKV_WERROR=ON)

configure: deps $(BUILD_DIR)/CMakeCache.txt

# `make test` and `make san` fail on any warning (KV_WERROR); a plain build only shows them. A tree
# that already has it is not configured again: each configure costs seconds of a CI run.
WERROR ?=
build: configure
	$(if $(WERROR),grep -q '^KV_WERROR:BOOL=ON$$' $(BUILD_DIR)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD_DIR) -DKV_WERROR=ON >/dev/null)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/korvane $(ARGS)

# The tests run with the network cut (scripts/offline.sh): every peer they talk to is local, and
# everything they compare against is made by the tests or kept in tests/fixtures. CTest runs each
# test program whole, as a developer runs it (cmake/TestSuites.cmake), and the suites that need a
# process a test; each suite alone in a process of its own is `make san`'s run (both would double
# this run's time). `ctest -L suite -R Name` runs one suite alone here.
test: WERROR = ON
test: build
	cd $(BUILD_DIR) && $(CURDIR)/scripts/offline.sh ctest --output-on-failure -j $(TEST_JOBS) --timeout 600 -LE '^suite$$'

debug: deps
	cmake -S . -B $(DEBUG_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	cd $(DEBUG_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900

# clang, so each CI run proves a second compiler builds the code and the fuzz targets; -O1 with
# line tables is far cheaper to build and run than -O0 -g, and the reports still name the lines.
# lld links the instrumented programs in a fraction of the time the default linker takes.
SAN_FLAGS := -O1 -gline-tables-only
SAN_LINK  := -fuse-ld=lld
san-build: deps
	cmake -S . -B $(SAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_WERROR=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_FLAGS_DEBUG="$(SAN_FLAGS)" -DCMAKE_CXX_FLAGS_DEBUG="$(SAN_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SAN_LINK)" -DCMAKE_SHARED_LINKER_FLAGS="$(SAN_LINK)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$(SAN_LINK)"
	cmake --build $(SAN_DIR) -j $(JOBS)

# Each suite under the sanitizers in a process of its own: a suite alone, with nothing left to it
# by the suites before. The programs' whole runs, which catch what one test leaves to the next,
# are `make test`'s.
san: san-build
	cd $(SAN_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan-suppressions.txt \
	  $(CURDIR)/scripts/offline.sh ctest --output-on-failure -j $(TEST_JOBS) --timeout 1800 -LE whole

bench: deps
	cmake -S . -B $(BENCH_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@set -e; for b in $(BENCH_DIR)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done

fuzz: deps
	cmake -S . -B build/fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DKV_BUILD_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build/fuzz -j $(JOBS)

clean:
	rm -rf build
