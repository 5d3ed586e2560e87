# The folder for module files of the Fortran compiler in use, named after that
# compiler as it names itself: <compiler id>-<version>. gfortran's version is
# what -dumpfullversion prints (12.2.0); Debian's mingw-w64 gfortran prints
# 12-posix, for which CMake's own version (12.0.0) would name no real release.
function(aceops_fortran_folder out)
  set(version ${CMAKE_Fortran_COMPILER_VERSION})
  if(CMAKE_Fortran_COMPILER_ID STREQUAL "GNU")
    execute_process(COMMAND ${CMAKE_Fortran_COMPILER} -dumpfullversion
      OUTPUT_VARIABLE full RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed AND full)
      set(version ${full})
    endif()
  endif()
  set(${out} "${CMAKE_Fortran_COMPILER_ID}-${version}" PARENT_SCOPE)
endfunction()
