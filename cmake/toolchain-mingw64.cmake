# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix thread model),
# tests run under wine through tests/windows/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ACEOPS_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ACEOPS_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ACEOPS_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ACEOPS_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${ACEOPS_MINGW_PREFIX}-dlltool)
# The Fortran module and example host are optional: only with gfortran-mingw-w64.
find_program(ACEOPS_MINGW_GFORTRAN NAMES ${ACEOPS_MINGW_PREFIX}-gfortran-posix
  ${ACEOPS_MINGW_PREFIX}-gfortran)
if(ACEOPS_MINGW_GFORTRAN)
  set(CMAKE_Fortran_COMPILER ${ACEOPS_MINGW_GFORTRAN})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${ACEOPS_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every binary carries its own libstdc++, libgcc, libgfortran and winpthread,
# so a DLL needs only system DLLs and the ones we name.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT -static)
endforeach()

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run.sh)
