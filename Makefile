# Set-up and everyday commands. Every target installs what is missing first.
JOBS ?= $(shell nproc)
CMAKE_CONFIGURE = cmake -G Ninja -DCMAKE_BUILD_TYPE=Release -Wno-dev

.PHONY: deps build build-asan build-tsan demo test test-fast test-asan test-tsan bench clean

deps:
	./scripts/install-deps.sh

build: deps
	$(CMAKE_CONFIGURE) -S . -B build
	cmake --build build -j $(JOBS)

build-asan: deps
	$(CMAKE_CONFIGURE) -S . -B build-asan -DOSTREL_SANITIZE=address,undefined -DOSTREL_BUILD_BENCH=OFF
	cmake --build build-asan -j $(JOBS)

# ThreadSanitizer builds and runs only the test programs of threaded code (router engine, timing reads, rebate maps).
TSAN_AREAS = tarvon_engine;host_timing;tarvon_congestion
build-tsan: deps
	$(CMAKE_CONFIGURE) -S . -B build-tsan -DOSTREL_SANITIZE=thread -DOSTREL_BUILD_BENCH=OFF \
	  -DOSTREL_TEST_AREAS="$(TSAN_AREAS)"
	cmake --build build-tsan -j $(JOBS)

demo: build
	./scripts/run-demo.sh build

test-fast: build
	ctest --test-dir build -j $(JOBS) --output-on-failure

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan -j $(JOBS) --output-on-failure

test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -j $(JOBS) --output-on-failure

test: test-fast test-asan test-tsan

bench: build
	for b in build/bench_*; do $$b; done

clean:
	rm -rf build build-asan build-tsan
