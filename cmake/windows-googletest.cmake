# googletest cross-built from Debian's source package (googletest).
set(ACEOPS_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "googletest sources to cross-build")
if(NOT EXISTS ${ACEOPS_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "no googletest sources in ${ACEOPS_GOOGLETEST_SOURCE}: apt-get install googletest")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ACEOPS_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its code is not ours to keep free of warnings.
foreach(target gtest gtest_main)
  target_compile_options(${target} PRIVATE -w)
endforeach()

# find_package(GTest) elsewhere in the tree finds these targets.
set(ACEOPS_GTEST_CONFIG_DIR ${PROJECT_BINARY_DIR}/googletest-config)
file(WRITE ${ACEOPS_GTEST_CONFIG_DIR}/GTestConfig.cmake
  "# GTest::gtest and GTest::gtest_main are built in this tree.\n")
set(GTest_DIR ${ACEOPS_GTEST_CONFIG_DIR} CACHE PATH "googletest built in this tree" FORCE)
