# Set-up and everyday commands. Every target installs what is missing first.
JOBS ?= $(shell nproc)
CMAKE_CONFIGURE = cmake -G Ninja -DCMAKE_BUILD_TYPE=Release -Wno-dev

.PHONY: deps build build-asan build-tsan build-fuzz demo test test-fast test-asan test-tsan test-fuzz bench format clean

deps:
	./scripts/install-deps.sh

build: deps
	$(CMAKE_CONFIGURE) -S . -B build
	cmake --build build -j $(JOBS)

build-asan: deps
	$(CMAKE_CONFIGURE) -S . -B build-asan -DOSTREL_SANITIZE=address,undefined -DOSTREL_BUILD_BENCH=OFF
	cmake --build build-asan -j $(JOBS)

# ThreadSanitizer builds and runs the test programs of threaded code: the router engine, timing reads,
# rebate maps and the incremental router's threaded search (route, search and cost tests).
TSAN_AREAS = tarvon_engine;host_timing;tarvon_congestion;tarvon_ir_route;tarvon_search;tarvon_cost
# Only those test programs and the libraries they link: the optimiser and the driver are not needed here.
TSAN_TARGETS = $(addprefix test_,$(subst ;, ,$(TSAN_AREAS)))
build-tsan: deps
	$(CMAKE_CONFIGURE) -S . -B build-tsan -DOSTREL_SANITIZE=thread -DOSTREL_BUILD_BENCH=OFF \
	  -DOSTREL_TEST_AREAS="$(TSAN_AREAS)"
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TARGETS)

# libFuzzer targets of the readers of outside data, built with clang 16 (older clangs lack C++20 features
# the sources use) under ASan+UBSan, only they and the libraries they link; `make test-fuzz` runs each over
# FUZZ_RUNS inputs from a fixed seed, so every run tries the same inputs.
# Longer, random runs: FUZZ_SECONDS=600 ./scripts/run-fuzz.sh build-fuzz
# The set-up installs clang 16, so whether it is there is asked when a recipe runs, after the set-up: a
# test made when make reads this file would skip the fuzz stage on a fresh machine.
FUZZ_RUNS ?= 600
FUZZ_CXX = clang++-16
HAVE_FUZZ_CXX = command -v $(FUZZ_CXX) >/dev/null 2>&1
NO_FUZZ_CXX = echo "$(FUZZ_CXX) not found: the fuzz targets are not built" >&2
build-fuzz: deps
	@if $(HAVE_FUZZ_CXX); then \
	  CXX=$(FUZZ_CXX) $(CMAKE_CONFIGURE) -S . -B build-fuzz -DOSTREL_FUZZ=ON -DOSTREL_SANITIZE=address,undefined \
	    -DOSTREL_BUILD_BENCH=OFF -DOSTREL_TEST_AREAS=none && \
	  cmake --build build-fuzz -j $(JOBS) --target fuzzers; \
	else $(NO_FUZZ_CXX); fi

demo: build
	./scripts/run-demo.sh build

test-fast: build
	ctest --test-dir build -j $(JOBS) --output-on-failure

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan -j $(JOBS) --output-on-failure

test-tsan: build-tsan
	TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/support/tsan.supp" \
	  ctest --test-dir build-tsan -j $(JOBS) --output-on-failure

test-fuzz: build-fuzz
	@if $(HAVE_FUZZ_CXX); then ./scripts/run-fuzz.sh build-fuzz $(FUZZ_RUNS); else $(NO_FUZZ_CXX); fi

test: test-fast test-asan test-tsan test-fuzz

bench: build
	for b in build/bench_*; do $$b; done

# Formats every source and header in place (scripts/format.sh --check lists what would change).
format: deps
	./scripts/format.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz
