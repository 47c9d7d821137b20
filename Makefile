# Two commands for a newcomer: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
DEMO ?= demo

.PHONY: deps configure build test run screenshots package package-check bench bench-large bench-build sanitize fuzz clean

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Builds everything, makes the demo database in $(DEMO) when it is missing
# and opens it in the viewer.
run: build
	@if [ ! -f $(DEMO)/ioz_addinfo.dat ]; then $(BUILD)/bin/kvdemo $(DEMO); fi
	$(BUILD)/bin/karvelin-viewer $(DEMO)

# Pictures of the viewer on the demo database, taken on a virtual screen,
# in $(BUILD)/screenshots. The settings of the run stay in their own folder,
# so neither the user's settings nor earlier runs change the pictures.
screenshots: build
	@if [ ! -f $(DEMO)/ioz_addinfo.dat ]; then $(BUILD)/bin/kvdemo $(DEMO); fi
	@rm -rf $(BUILD)/screenshots-settings $(BUILD)/screenshots
	@mkdir -p $(BUILD)/screenshots-settings
	XDG_CONFIG_HOME=$(abspath $(BUILD))/screenshots-settings xvfb-run -a -s "-screen 0 1400x1000x24" \
	  $(BUILD)/bin/karvelin-screenshots $(DEMO) $(BUILD)/screenshots
	XDG_CONFIG_HOME=$(abspath $(BUILD))/screenshots-settings xvfb-run -a -s "-screen 0 1400x1000x24" \
	  $(BUILD)/bin/karvelin-panel-host --screenshots $(BUILD)/screenshots $(DEMO)

# The Debian package of everything `cmake --install` puts on a system, in
# $(BUILD)/karvelin_<version>-1_<arch>.deb; package-check unpacks it and
# checks it (programs, desktop file, lintian).
package: build
	cd $(BUILD) && cpack -G DEB

package-check: package
	bash scripts/check-package $(BUILD)

# Configures and builds only the benchmark programs (log kept in
# $(BUILD)/bench-build.log, shown when the build fails), so the output is the
# benchmarks' lines alone. `make bench` runs sizes a fresh 2-core machine
# finishes within a quarter of an hour, making the databases included;
# `make bench-large` the million-advert sizes (see scripts/run-benchmarks).
# BENCH_ARGS passes options to kv_bench, e.g. `make bench BENCH_ARGS="--rows 20000"`.
BENCH_ARGS ?=
bench-build:
	@bash scripts/install-deps
	@mkdir -p $(BUILD)
	@(cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  && cmake --build $(BUILD) --target benchmarks -j $(JOBS)) >$(BUILD)/bench-build.log 2>&1 \
	  || (cat $(BUILD)/bench-build.log; exit 1)

bench: bench-build
	@bash scripts/run-benchmarks $(BUILD)/bin $(BENCH_ARGS)

bench-large: bench-build
	@bash scripts/run-benchmarks $(BUILD)/bin --large $(BENCH_ARGS)

sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_FUZZ=ON -DKV_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan build-fuzz
