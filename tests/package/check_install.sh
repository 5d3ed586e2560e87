#!/usr/bin/env bash
# Installs the build into a temporary prefix and moves the tree elsewhere (an
# installed tree must not depend on where it was installed), then builds the
# C and Fortran consumers against it through find_package and through
# pkg-config, and runs them. Without --fc only the C consumer is built.
set -euo pipefail

fc="" sanitize=""
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2 ;;
    --consumer) consumer=$2 ;;
    --cmake) cmake=$2 ;;
    --generator) generator=$2 ;;
    --cc) cc=$2 ;;
    --fc) fc=$2 ;;
    --sanitize) sanitize=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$work/installed" >"$work/install.log" \
  || { cat "$work/install.log"; fail "cmake --install"; }
mv "$work/installed" "$work/prefix"
prefix=$work/prefix

libaceops=$(find "$prefix" -name libaceops.so)
[ -n "$libaceops" ] || fail "libaceops.so is not installed"
libdir=$(dirname "$libaceops")
expected=(include/aceops/aceops.h include/aceops/aceops_hostrt.h include/aceops/boundary/host_runtime.h)
[ -n "$fc" ] && expected+=(include/aceops/fortran/aceops.f90)
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
if [ -n "$fc" ]; then
  compgen -G "$prefix/include/aceops/fortran/*-*/aceops.mod" >/dev/null || fail "no aceops.mod under a compiler folder"
fi
# The RPATH of libaceops finds the stand-in beside it, wherever the tree is.
ldd "$libaceops" | grep -q "libaceops_hostrt.so => $libdir/libaceops_hostrt.so" \
  || { ldd "$libaceops"; fail "libaceops.so does not find libaceops_hostrt.so beside it"; }

# A sanitized library needs sanitized hosts.
flags=()
[ -n "$sanitize" ] && flags=("-fsanitize=$sanitize")

echo "== find_package(aceops)"
configure=(-S "$consumer" -B "$work/cmake-build" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix"
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${flags[*]:-}" -DCMAKE_Fortran_FLAGS="${flags[*]:-}"
  -DCMAKE_EXE_LINKER_FLAGS="${flags[*]:-}")
if [ -n "$fc" ]; then configure+=(-DCMAKE_Fortran_COMPILER="$fc"); else configure+=(-DWITH_FORTRAN=OFF); fi
"$cmake" "${configure[@]}" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "consumer configure"; }
if grep -q "CMake Warning" "$work/configure.log"; then cat "$work/configure.log"; fail "consumer configure warns"; fi
"$cmake" --build "$work/cmake-build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "consumer build"; }
"$work/cmake-build/c_consumer"
[ -z "$fc" ] || "$work/cmake-build/fortran_consumer"

echo "== pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "${flags[@]}" "$consumer/c_consumer.c" \
  $(pkg-config --cflags --libs aceops aceops-hostrt) -Wl,-rpath,"$libdir" -o "$work/c_consumer"
"$work/c_consumer"
if [ -n "$fc" ]; then
  "$fc" -std=f2018 -Wall -Wextra -Werror "${flags[@]}" "$consumer/fortran_consumer.f90" \
    $(pkg-config --cflags --libs aceops-fortran aceops-hostrt) -Wl,-rpath,"$libdir" -o "$work/fortran_consumer"
  "$work/fortran_consumer"
fi
echo "installed tree consumed through find_package and pkg-config"
