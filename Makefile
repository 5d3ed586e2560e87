# Thin wrapper over CMake: `make demo` runs the tool, `make test` every test.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
THREAD_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
PACKAGES = cmake ninja-build g++ make binutils python3 libgtest-dev libgmock-dev libbenchmark-dev gfortran pkg-config \
	libcli11-dev nlohmann-json3-dev python3-matplotlib python3-numpy python3-pytest valgrind clang-format \
	libopenmpi-dev openmpi-bin

# aceops.dll, cross-built with mingw-w64; its tests run under wine.
WINDOWS_BUILD = build-windows
WINDOWS_PACKAGES = g++-mingw-w64-x86-64-posix gfortran-mingw-w64-x86-64-posix \
	binutils-mingw-w64-x86-64 wine wine64 googletest

.PHONY: demo test test-format test-optimised test-sanitize test-thread test-windows build packages windows clean

packages:
	@scripts/ensure-packages.sh $(PACKAGES)

build: packages
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DACEOPS_WARNINGS_AS_ERRORS=ON
	cmake --build $(BUILD) -j $(JOBS)

# $(WINDOWS_BUILD)/bin/aceops.dll
windows: packages
	@scripts/ensure-packages.sh $(WINDOWS_PACKAGES)
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

demo: build
	$(BUILD)/tools/aceops demo

# Five tiers, each runnable alone:
#   test-format     every C and C++ source as clang-format makes it;
#   test-optimised  every test of the optimised build, the fuzz driver among
#                   them, and valgrind memcheck over the ABI tests and the
#                   example hosts;
#   test-sanitize   the same tests under AddressSanitizer and
#                   UndefinedBehaviorSanitizer (the fuzz driver's full run);
#   test-thread     concurrent set-ups, the worker team and set-ups on
#                   several threads under ThreadSanitizer (only those
#                   programs are built);
#   test-windows    the Windows build's tests under wine.
test: test-format test-optimised test-sanitize test-thread test-windows

# Every tier runs with standard input closed: none waits on a terminal.
test-format: packages
	scripts/check-format.sh </dev/null

test-optimised: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) </dev/null

test-sanitize: packages
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DACEOPS_WARNINGS_AS_ERRORS=ON \
		-DACEOPS_SANITIZE=address,undefined
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) </dev/null
	@grep -h '^fuzz:' $(SANITIZE_BUILD)/Testing/Temporary/LastTest.log

test-thread: packages
	cmake -S . -B $(THREAD_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DACEOPS_WARNINGS_AS_ERRORS=ON \
		-DACEOPS_SANITIZE=thread
	cmake --build $(THREAD_BUILD) -j $(JOBS) --target aceops_concurrency_tests aceops_unit_tests
	ctest --test-dir $(THREAD_BUILD) --output-on-failure -j $(JOBS) \
		-R "^(ConcurrentSetUps|WorkerTeamTest|ParallelSetUpTest)[.]" </dev/null

test-windows: windows
	tests/windows/run-tests.sh $(WINDOWS_BUILD) -j $(JOBS) </dev/null

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(THREAD_BUILD) $(WINDOWS_BUILD)
