# The user's entry points. The logic lives in CMake and in scripts/.
#   make run        builds and starts the screensaver program
#   make test       builds the Windows programs and runs the tests under wine64
#   make test-asan  the same tests from the AddressSanitizer/UBSan build
#   make bench      builds and runs the benchmarks
.PHONY: all deps build build-asan tools test test-asan run bench clean

BUILD    ?= build
JOBS     ?= $(shell nproc)
SYSROOT   = $(shell scripts/sysroot-path.sh)
CONFIGURE = cmake -G Ninja -Wno-dev

all: build

deps:
	@scripts/deps.sh

tools: deps
	@$(CONFIGURE) -S tools -B $(BUILD)/tools -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD)/tools -j $(JOBS)

build: tools
	@$(CONFIGURE) -S . -B $(BUILD)/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw.cmake \
	  -DTARNHOLM_SYSROOT=$(SYSROOT) -DTARNHOLM_TOOLS_DIR=$(abspath $(BUILD)/tools) >/dev/null
	@cmake --build $(BUILD)/win -j $(JOBS)

build-asan: tools
	@$(CONFIGURE) -S . -B $(BUILD)/asan -DCMAKE_TOOLCHAIN_FILE=cmake/winelib.cmake \
	  -DTARNHOLM_TOOLS_DIR=$(abspath $(BUILD)/tools) >/dev/null
	@cmake --build $(BUILD)/asan -j $(JOBS)

test: build
	@scripts/run-tests.sh $(BUILD)/win

test-asan: build-asan
	@scripts/run-tests.sh $(BUILD)/asan

run: build
	@scripts/run.sh $(BUILD)/win

bench: build
	@scripts/with-wine.sh $(BUILD)/win scripts/run-benches.sh $(BUILD)/win

clean:
	rm -rf $(BUILD)
