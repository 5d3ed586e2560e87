# Thin wrapper over CMake: `make demo` runs the tool, `make test` every test.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
PACKAGES = cmake ninja-build g++ make binutils libgtest-dev libgmock-dev libbenchmark-dev gfortran pkg-config

.PHONY: demo test build packages clean

packages:
	@scripts/ensure-packages.sh $(PACKAGES)

build: packages
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DACEOPS_WARNINGS_AS_ERRORS=ON
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/tools/aceops demo

# The optimised build's tests, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DACEOPS_WARNINGS_AS_ERRORS=ON \
		-DACEOPS_SANITIZE=address,undefined
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
