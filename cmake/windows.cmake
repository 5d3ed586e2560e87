# Windows settings that must be in place before the first target.

# Windows finds a program's DLLs beside it: every .exe and .dll goes to bin/.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
# Tests are listed when ctest runs them under wine, so a build needs no wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
# M_PI and the other math constants, which glibc's headers give C++ anyway.
add_compile_definitions(_USE_MATH_DEFINES)
