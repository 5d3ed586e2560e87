# valgrind memcheck over a program as a test: any memory error or leak of
# the program fails it. Not in sanitizer builds (the two do not mix) and not
# for Windows builds. A host program is one line:
#   aceops_add_memcheck(<test name> <target> [arguments...])
find_program(ACEOPS_VALGRIND valgrind)
if(NOT ACEOPS_VALGRIND AND NOT ACEOPS_SANITIZE AND NOT WIN32 AND ACEOPS_BUILD_TESTS)
  message(WARNING "valgrind not found: the memcheck tests are left out (Debian: apt-get install valgrind)")
endif()
function(aceops_add_memcheck name target)
  if(NOT ACEOPS_VALGRIND OR ACEOPS_SANITIZE OR WIN32 OR NOT ACEOPS_BUILD_TESTS)
    return()
  endif()
  add_test(NAME memcheck_${name}
    COMMAND ${ACEOPS_VALGRIND} --tool=memcheck --error-exitcode=1 --leak-check=full
      --errors-for-leak-kinds=definite,indirect,possible --quiet
      $<TARGET_FILE:${target}> ${ARGN})
  set_tests_properties(memcheck_${name} PROPERTIES LABELS memcheck TIMEOUT 1200)
endfunction()
