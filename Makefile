# Ovistra: `make run` builds and launches the app in the current X11 session;
# `make test` builds and runs every test (under a private Xvfb when no display is set).
# Both install the Debian packages they need first (scripts/install-deps.sh is quick when
# everything is there).

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# CI: warnings are errors; line tables are all its backtraces need (quicker compiles and links);
# each test executable's files are compiled in batches.
ifeq ($(CI),true)
CMAKE_FLAGS += -DOVISTRA_WERROR=ON -DOVISTRA_LINE_TABLES_ONLY=ON -DOVISTRA_UNITY_TESTS=ON
endif

.PHONY: all deps configure build run test install bench tsan asan fuzz clean format format-check tidy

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

# The application folder Ovistra.app under PREFIX (default ~/.local/opt) and its menu entry.
PREFIX ?=
install: build
	@cmake --install $(BUILD_DIR) $(if $(PREFIX),--prefix "$(PREFIX)")

# On a private Xvfb with the monitors the capture benchmarks need; pass benchmark flags in
# BENCH_ARGS (e.g. BENCH_ARGS=--benchmark_filter=Capture).
BENCH_ARGS ?=
bench: build
	@bash scripts/run-bench.sh $(BUILD_DIR)/bench/ovistra_bench $(BENCH_ARGS)

# The threads of the depth path (frame hub, estimator, depth loop) under ThreadSanitizer, in a
# tree of its own. Not part of `make test`: the instrumented build takes a while.
TSAN_DIR ?= build-tsan
TSAN_TESTS ?= IngestHub|DepthEstimator|DepthLoop
tsan: deps
	@cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVISTRA_TSAN=ON \
		-DOVISTRA_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target ovistra_engine_tests
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp $${TSAN_OPTIONS:-}" \
		bash scripts/run-tests.sh $(TSAN_DIR) $(JOBS) -R '$(TSAN_TESTS)'

# libFuzzer runs of the Remote Screen frame reader, secure channel and parameter-set rewriter,
# built with clang in a tree of their own; FUZZ_SECONDS per target (CI runs each for a minute; not
# part of `make test`).
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= remote_frame_fuzz remote_sps_fuzz
fuzz: deps
	@cmake -S tests/fuzz -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	@for t in $(FUZZ_TARGETS); do \
		mkdir -p $(FUZZ_DIR)/corpus/$$t && \
		echo "fuzz: $$t for $(FUZZ_SECONDS) s" && \
		$(FUZZ_DIR)/$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
			-artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_DIR)/corpus/$$t tests/fuzz/seeds/$$t || exit 1; \
	done
# The tests of the engine, session, platform, Remote Screen, services (updater, archive
# extraction, backend client, problem report) and UI, the real application's quit paths and the
# Xorg cases under AddressSanitizer and UndefinedBehaviorSanitizer in a tree of their own (part of
# CI), at -O1. Leak reports are off: Qt, fontconfig and Mesa keep process-lifetime allocations
# that are no fault. Nothing else is suppressed: the Xorg cases start the instrumented
# application against the dummy driver and end it cleanly. No alternate signal stacks from the
# sanitizer: OpenCL's LLVM puts a heap-allocated one of its own on the thread that loads the model,
# and the sanitizer then unmapped that at the thread's exit as if it were its own, and aborted
# ("failed to deallocate ... unable to unmap") while a quit ended the process.
ASAN_DIR ?= build-asan
ASAN_TESTS ?= common engine session platform platform_qt app remote services ui_kit ui_panel \
	ui_dialogs ui_menu ui_settings ui_guide xorg
ASAN_TARGETS ?= $(foreach t,$(ASAN_TESTS),ovistra_$(t)_tests)
empty :=
space := $(empty) $(empty)
ASAN_LABELS ?= ^ovistra_($(subst $(space),|,$(strip $(ASAN_TESTS))))_tests$$
asan: deps
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVISTRA_SANITIZE=ON \
		-DOVISTRA_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS) --target $(ASAN_TARGETS)
	@ASAN_OPTIONS="detect_leaks=0 halt_on_error=1 abort_on_error=1 use_sigaltstack=0 $${ASAN_OPTIONS:-}" \
		UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 $${UBSAN_OPTIONS:-}" \
		bash scripts/run-tests.sh $(ASAN_DIR) $(JOBS) -L '$(ASAN_LABELS)'

# One clang-format version for everyone: another release lays out some constructs differently.
CLANG_FORMAT ?= clang-format-14

format:
	@git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) -i

# Fails on any tracked source that `make format` would change (CI runs it).
format-check:
	@git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) --dry-run -Werror

# clang-tidy-14 over every source under src/ with the checks of .clang-tidy, on the build's
# compile commands; any finding fails. Not part of CI: a run is about 90 processor-minutes, which
# a 2-core machine cannot add to CI's time.
tidy: build
	@python3 scripts/run-tidy.py $(BUILD_DIR) $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
