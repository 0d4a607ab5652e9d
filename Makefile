# The two commands of the README. Everything is configured in build/ (Release, Ninja).
BUILD ?= build
ARGS ?=
JOBS ?= $(shell nproc)

.PHONY: run test deps configure build clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/vindlebarr $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) $(ARGS)

clean:
	rm -rf $(BUILD)
