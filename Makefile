# Thin wrapper over CMake.  `make run` builds and starts a local game on this
# terminal; `make test` builds and runs every test, plainly and under
# AddressSanitizer and UndefinedBehaviorSanitizer.

BUILD      ?= build
ASAN_BUILD ?= build-asan
RUN_DIR    ?= run
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run deps test test-plain test-asan bench clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUILLO_SANITIZE=ON

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The door writes its score list and bulletins in the directory it runs in.
run: build
	@mkdir -p $(RUN_DIR)
	cd $(RUN_DIR) && ../$(BUILD)/quillo LOCAL

test-plain: deps build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

test-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest -j $(JOBS) --output-on-failure

test: test-plain test-asan

bench: build
	/usr/bin/python3 bench/idle_bench.py --bin $(BUILD)/quillo

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
