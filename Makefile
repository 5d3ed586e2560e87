# Thin wrapper over CMake: `make demo` runs the tool, `make test` every test.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
PACKAGES = cmake ninja-build g++ make binutils libgtest-dev libgmock-dev libbenchmark-dev gfortran pkg-config \
	libcli11-dev nlohmann-json3-dev python3-matplotlib

# aceops.dll, cross-built with mingw-w64; its tests run under wine.
WINDOWS_BUILD = build-windows
WINDOWS_PACKAGES = g++-mingw-w64-x86-64-posix gfortran-mingw-w64-x86-64-posix \
	binutils-mingw-w64-x86-64 wine wine64 googletest

.PHONY: demo test build packages windows clean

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

# The optimised build's tests, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the Windows build's under wine.
test: build windows
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DACEOPS_WARNINGS_AS_ERRORS=ON \
		-DACEOPS_SANITIZE=address,undefined
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)
	tests/windows/run-tests.sh $(WINDOWS_BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(WINDOWS_BUILD)
