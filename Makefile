# Thin wrapper over CMake.  `make run` builds the door and starts a local
# game on this terminal; `make test` builds and runs every test, plainly and
# under AddressSanitizer and UndefinedBehaviorSanitizer; `make fuzz` runs
# every fuzz target for FUZZ_SECONDS each.  `make install` installs the
# door, its manual page and the sysop's guide under PREFIX (DESTDIR
# honoured); `make package` builds a Debian package (quillo_*.deb, here).
# Each installs the Debian packages it needs first, when missing.

BUILD        ?= build
# The sanitizer build is clang's: the fuzz targets live in it too, on the
# same instrumented library.
ASAN_BUILD   ?= build-asan
RUN_DIR      ?= run
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
# The end-to-end tests mostly wait through the door's real pauses: they
# run this many at a time, whatever the cores.
E2E_JOBS     ?= 8
FUZZ_SECONDS ?= 60
# ON precompiles GoogleTest's header in clang's build (CI: no cache there).
PCH          ?= OFF
PREFIX       ?= /usr/local
DESTDIR      ?=

.PHONY: all build run deps deps-build deps-test deps-asan test test-plain test-asan \
        asan-configure fuzz fuzz-build bench clean install package

all: build

deps:
	@bash scripts/install-deps.sh
deps-build:
	@bash scripts/install-deps.sh build
deps-test:
	@bash scripts/install-deps.sh build test
deps-asan:
	@bash scripts/install-deps.sh build test fuzz

# Configuring runs every time (it is quick): what was missing when a build
# dir was first configured (GoogleTest, python3) is looked for again.  The
# build type is given only to a new dir, so a developer's own choice stays.
# $(1): dir, $(2): options for every run, $(3): options for a new dir.
configure = cmake -S . -B $(1) $(2) $(if $(wildcard $(1)/CMakeCache.txt),,$(3)) >/dev/null

build: deps-build
	$(call configure,$(BUILD),,-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target quillo

# Both build the door alone, not the tests.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: build
	rm -f $(BUILD)/package/quillo_*.deb
	cd $(BUILD) && cpack -G DEB -B package >/dev/null
	cp $(BUILD)/package/quillo_*.deb .
	@ls quillo_*.deb

# The door writes its score list and bulletins in the directory it runs in.
run: build
	@mkdir -p $(RUN_DIR)
	cd $(RUN_DIR) && ../$(BUILD)/quillo LOCAL

# The tests of build dir $(1): the CPU-bound ones JOBS at a time, then
# the end-to-end ones E2E_JOBS at a time; both run even when the first
# fail.
run_tests = cd $(1) || exit 1; status=0; \
	ctest -j $(JOBS) -LE e2e --output-on-failure || status=1; \
	ctest -j $(E2E_JOBS) -L e2e --output-on-failure || status=1; \
	exit $$status

test-plain: deps-test
	$(call configure,$(BUILD),-DQUILLO_TESTS=ON,-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS)
	$(call run_tests,$(BUILD))

test-asan: asan-configure
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1; \
	  $(call run_tests,$(ASAN_BUILD))

test: test-plain test-asan

# clang with ASan and UBSan, the library instrumented for libFuzzer too,
# at -O1, the level AddressSanitizer suggests for tests that run long.
# A sanitizer build dir that g++ configured (before the fuzz targets moved
# in) is made anew.
asan-configure: deps-asan
	@if [ -f $(ASAN_BUILD)/CMakeCache.txt ] && \
	    ! grep -q '^CMAKE_CXX_COMPILER:.*clang' $(ASAN_BUILD)/CMakeCache.txt; then \
	  echo "$(ASAN_BUILD) was not configured with clang++: removing it"; rm -rf $(ASAN_BUILD); fi
	CXX=clang++ $(call configure,$(ASAN_BUILD),-DQUILLO_TESTS=ON -DQUILLO_FUZZ=ON -DQUILLO_PCH=$(PCH),$(ASAN_NEW))
ASAN_NEW = -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"

fuzz-build: asan-configure
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	bash scripts/fuzz.sh $(ASAN_BUILD) $(FUZZ_SECONDS) $(JOBS)

# One run, one markdown table: intro, echo and redraw on a pty and a socket
# and the scale run, each next to the transport floor.  BENCH_ARGS passes
# options, e.g. BENCH_ARGS="--nodes 1000 --seconds 240".  With the python3
# that the tests use (one with pyte).
BENCH_ARGS ?=
bench: deps-test build
	$$(sed -n 's/^QUILLO_PYTHON3:FILEPATH=//p' $(BUILD)/CMakeCache.txt) \
	  bench/bench.py --bin $(BUILD)/quillo $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
