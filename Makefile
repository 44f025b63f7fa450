# Thin wrapper around CMake: `make run` and `make test` install what is missing, build, and go.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps test-deps fuzz-deps configure build run test test-asan fuzz bench install uninstall clean

all: build

# What building and running need; the test tools, Slurm and clang come only with test and fuzz.
deps:
	scripts/install-deps run

test-deps:
	scripts/install-deps test

fuzz-deps:
	scripts/install-deps fuzz

# The tests are built when GoogleTest is installed (make test installs it).
configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps configure
	cmake --build $(BUILD) -j$(JOBS)

# The window from the program folder; without a display, the bundled sample book headless.
run: build
	scripts/run-program $(BUILD)

# PREFIX/lib/parlavox with links in PREFIX/bin, a desktop entry and the icon; DESTDIR for staging.
install: build
	scripts/install install $(BUILD)/bin $(PREFIX) $(DESTDIR)

uninstall:
	scripts/install uninstall $(BUILD)/bin $(PREFIX) $(DESTDIR)

test: test-deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: test-deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DPARLAVOX_SANITIZE=ON -DPARLAVOX_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j$(JOBS) -LE slow

# Every libFuzzer harness in fuzz/ for FUZZ_SECONDS (60) each, built with clang in build-fuzz.
fuzz: fuzz-deps
	JOBS=$(JOBS) fuzz/run

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
