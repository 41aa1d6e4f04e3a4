# Thin wrapper over CMake.  `make run` builds the door and starts a local
# game on this terminal; `make test` builds and runs every test, plainly and
# under AddressSanitizer and UndefinedBehaviorSanitizer; `make fuzz` runs
# every fuzz target for FUZZ_SECONDS each.  `make install` installs the
# door, its manual page and the sysop's guide under PREFIX (DESTDIR
# honoured); `make package` builds a Debian package (quillo_*.deb, here).
# Each installs the Debian packages it needs first, when missing.

BUILD        ?= build
ASAN_BUILD   ?= build-asan
FUZZ_BUILD   ?= build-fuzz
RUN_DIR      ?= run
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
PREFIX       ?= /usr/local
DESTDIR      ?=

.PHONY: all build run deps deps-build deps-test deps-fuzz test test-plain test-asan \
        fuzz fuzz-build bench clean install package

all: build

deps:
	@bash scripts/install-deps.sh
deps-build:
	@bash scripts/install-deps.sh build
deps-test:
	@bash scripts/install-deps.sh build test
deps-fuzz:
	@bash scripts/install-deps.sh build fuzz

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

test-plain: deps-test
	$(call configure,$(BUILD),-DQUILLO_TESTS=ON,-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

test-asan: deps-test
	$(call configure,$(ASAN_BUILD),-DQUILLO_TESTS=ON -DQUILLO_SANITIZE=ON,-DCMAKE_BUILD_TYPE=Debug)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest -j $(JOBS) --output-on-failure

test: test-plain test-asan

# clang with libFuzzer, ASan and UBSan, in a build dir of its own.
fuzz-build: deps-fuzz
	CXX=clang++ $(call configure,$(FUZZ_BUILD),-DQUILLO_FUZZ=ON,-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

# One run, one markdown table: intro, echo and redraw on a pty and a socket
# and the scale run, each next to the transport floor.  BENCH_ARGS passes
# options, e.g. BENCH_ARGS="--nodes 1000 --seconds 240".
BENCH_ARGS ?=
bench: build
	/usr/bin/python3 bench/bench.py --bin $(BUILD)/quillo $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
