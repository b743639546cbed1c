# Ovistra: `make run` builds and launches the app in the current X11 session;
# `make test` builds and runs every test (under a private Xvfb when no display is set).
# Both install the Debian packages they need first (scripts/install-deps.sh is quick when
# everything is there).

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

ifeq ($(CI),true)
CMAKE_FLAGS += -DOVISTRA_WERROR=ON
endif

.PHONY: all deps configure build run test bench clean format

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ]; then echo "make run: no DISPLAY set; Ovistra needs an X11 session" >&2; exit 1; fi
	$(BUILD_DIR)/ovistra

test: build
	@bash scripts/run-tests.sh $(BUILD_DIR) $(JOBS)

bench: build
	$(BUILD_DIR)/bench/ovistra_bench

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)
