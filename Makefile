# The two everyday commands:  make run  (set up, build, fetch a file from the demo BBS)
# and  make test; and  make package  (the Debian package, in $(BUILD)-package).
BUILD ?= build
JOBS ?= 2
FILE ?= DEMO.ZIP
# Extra configure options, e.g. CMAKE_FLAGS=-DZORV_WERROR=ON (as CI builds).
CMAKE_FLAGS ?=

.PHONY: setup build run test test-sanitize fuzz package format format-check clean

setup:
	@scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

# The file is looked for in the demo area before anything is built; then only what the
# demo runs is built (no tests, no benchmarks), in the same folder and with the same
# configuration as make test, which then reuses it.
run:
	@scripts/demo.sh --check "$(FILE)"
	@$(MAKE) --no-print-directory setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS) --target zorvdial zorvbbs modems_dat
	BUILD=$(abspath $(BUILD)) scripts/demo.sh "$(FILE)"

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: setup
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DZORV_SANITIZE=ON -DZORV_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)-sanitize -j$(JOBS)
	cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS) -L unit

# Every fuzz target (fuzz/) for FUZZ_SECONDS each, built with clang and libFuzzer in a
# folder of its own; findings land in $(BUILD)-fuzz/fuzz-findings/.
FUZZ_SECONDS ?= 60
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_FUZZ=ON \
	  -DBUILD_TESTING=OFF -DZORV_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)-fuzz -j$(JOBS) --target fuzz_targets
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh $(BUILD)-fuzz

# The .deb (cpack), built without tests or benchmarks in a folder of its own.
package: setup
	cmake -S . -B $(BUILD)-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
	  -DBUILD_TESTING=OFF -DZORV_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)-package -j$(JOBS)
	cd $(BUILD)-package && cpack -G DEB

# The C++ files laid out as .clang-format says (format-check only looks; CI runs it).
format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i
format-check:
	@scripts/check_format.sh

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-package $(BUILD)-fuzz
