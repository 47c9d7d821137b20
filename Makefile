# Two commands for a newcomer: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
DEMO ?= demo

.PHONY: deps configure build test run bench sanitize fuzz clean

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Builds the engine and tools and makes the demo database in $(DEMO) when it
# is missing. The viewer window is not part of the build yet, so this shows
# one of the demo tables through kvtable: kv_system, which the model script
# creates without a password, so no password has to appear here.
run: build
	@if [ ! -f $(DEMO)/ioz_addinfo.dat ]; then $(BUILD)/bin/kvdemo $(DEMO); fi
	@echo "The viewer window is not built yet; the engine tools are in $(BUILD)/bin."
	@echo "Demo database: $(DEMO). Table kv_system:"
	@$(BUILD)/bin/kvtable info $(DEMO) kv_system

# Configures and builds only the benchmark programs (log kept in
# $(BUILD)/bench-build.log, shown when the build fails), so the output is the
# benchmarks' lines alone. BENCH_ARGS passes options to kv_bench, e.g.
# `make bench BENCH_ARGS="--rows 20000"`.
BENCH_ARGS ?=
bench:
	@bash scripts/install-deps
	@mkdir -p $(BUILD)
	@(cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  && cmake --build $(BUILD) --target benchmarks -j $(JOBS)) >$(BUILD)/bench-build.log 2>&1 \
	  || (cat $(BUILD)/bench-build.log; exit 1)
	@bash scripts/run-benchmarks $(BUILD)/bin $(BENCH_ARGS)

sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_FUZZ=ON -DKV_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan build-fuzz
