# The two commands of the README. Everything is configured in build/ (Release, Ninja).
BUILD ?= build
ARGS ?=
JOBS ?= $(shell nproc)

# The sanitized build (clang; AddressSanitizer and UndefinedBehaviorSanitizer) lives in build/sanitize.
SANITIZE_BUILD ?= $(BUILD)/sanitize
# What make sanitize builds (all, or some test programs: SANITIZE_TARGETS="ImageIO_tests tonemap_tests").
SANITIZE_TARGETS ?= all
FUZZ_SECONDS ?= 60
# How many fuzz harnesses run at once (each on one core).
FUZZ_JOBS ?= $(JOBS)
# The shared platform libraries (Security, ...) carry their own copy of Foundation, which binds to the program's
# copy: the same definitions register twice. detect_odr_violation=1 still reports globals whose sizes differ.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:detect_odr_violation=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/lsan-suppressions.txt:print_suppressions=0

# The thread-sanitized build (gcc, ThreadSanitizer) of the platform and toolkit tests lives in build/tsan.
TSAN_BUILD ?= $(BUILD)/tsan
TSAN_ENV = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan-suppressions.txt

.PHONY: run test deps configure build clean sanitize fuzz sanitize-configure tsan

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/vindlebarr $(ARGS)

# Every test, then how many were skipped and why (ctest's summary names them without a reason).
test: build
	@status=0; ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) $(ARGS) || status=$$?; \
	scripts/skipped-tests $(BUILD); exit $$status

sanitize-configure: deps
	@CC=clang CXX=clang++ cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVB_SANITIZE=ON >/dev/null

sanitize: sanitize-configure
	@$(SANITIZER_ENV) cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target $(SANITIZE_TARGETS)
	$(SANITIZER_ENV) ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j$(JOBS) $(ARGS)

fuzz: sanitize-configure
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target fuzzers
	@$(SANITIZER_ENV) FUZZ_JOBS=$(FUZZ_JOBS) scripts/run-fuzzers $(SANITIZE_BUILD) $(FUZZ_SECONDS) $(ARGS)

tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVB_TSAN=ON >/dev/null
	@$(TSAN_ENV) cmake --build $(TSAN_BUILD) -j $(JOBS) --target platform_toolkit_tests
	$(TSAN_ENV) ctest --test-dir $(TSAN_BUILD) --output-on-failure -j$(JOBS) -L 'platform|toolkit' $(ARGS)

clean:
	rm -rf $(BUILD)
