#!/usr/bin/env bash
# Installs the build into a temporary prefix and moves the tree elsewhere (an
# installed tree must not depend on where it was installed), then, from the
# moved tree: builds the C and Fortran consumers through find_package and
# through pkg-config and runs them, and a Fortran host compiled with
# -fdefault-integer-8 -Wall -Werror (setting record fields through the
# module) against the installed module and against the installed module
# source compiled with that flag and -std=f2008; runs the installed aceops tool; builds the
# installed examples with their own CMakeLists.txt and runs them (the one on
# MPI processes on two of them, where the build has it); and builds the
# README's C example in an empty folder with the README's command. Without
# --fc the Fortran parts are left out.
set -euo pipefail

fc="" sanitize="" python="" python_dir="" mpiexec=""
while [ $# -gt 0 ]; do
  case $1 in
    --python) python=$2 ;;
    --python-dir) python_dir=$2 ;;
    --build) build=$2 ;;
    --consumer) consumer=$2 ;;
    --cmake) cmake=$2 ;;
    --generator) generator=$2 ;;
    --cc) cc=$2 ;;
    --fc) fc=$2 ;;
    --sanitize) sanitize=$2 ;;
    --source) source=$2 ;;
    --mpiexec) mpiexec=$2 ;;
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
[ "$libdir/libaceops.so.0" -ef "$libaceops" ] || fail "libaceops.so and libaceops.so.0 are not one library"
expected=(include/aceops/aceops.h include/aceops/aceops_hostrt.h include/aceops/fortran_runtime.h
  bin/aceops bin/aceops-plot share/aceops/examples/CMakeLists.txt share/aceops/examples/minimal_host.c
  share/aceops/examples/far_field_host.f90 share/aceops/examples/method_host.c
  share/aceops/examples/multilevel_method.c share/aceops/examples/multilevel_method.h
  share/aceops/examples/example_problem.c share/aceops/examples/example_problem.h
  share/aceops/examples/distributed_host.c
  share/doc/aceops/README.md
  share/doc/aceops/LICENSE share/doc/aceops/CHANGELOG.md share/doc/aceops/docs/records.md
  share/doc/aceops/docs/method.md share/doc/aceops/docs/python.md
  share/aceops/examples/python/error_against_order.py)
[ -n "$fc" ] && expected+=(include/aceops/fortran/aceops.f90)
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
if [ -n "$fc" ]; then
  # The module's folder names the compiler as it names itself.
  folder="GNU-$("$fc" -dumpfullversion)"
  [ -f "$prefix/include/aceops/fortran/$folder/aceops.mod" ] || fail "no aceops.mod in include/aceops/fortran/$folder"
fi
# The RPATH of libaceops finds the stand-in beside it, wherever the tree is.
# (Read whole: grep -q would close the pipe early, and pipefail would then
# count ldd's broken pipe as a failure.)
dependencies=$(ldd "$libaceops")
grep -q "libaceops_hostrt.so => $libdir/libaceops_hostrt.so" <<<"$dependencies" \
  || { echo "$dependencies"; fail "libaceops.so does not find libaceops_hostrt.so beside it"; }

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
[ -z "$fc" ] || "$work/cmake-build/integer8_host"

echo "== pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "${flags[@]}" "$consumer/c_consumer.c" \
  $(pkg-config --cflags --libs aceops aceops-hostrt) -Wl,-rpath,"$libdir" -o "$work/c_consumer"
"$work/c_consumer"
if [ -n "$fc" ]; then
  "$fc" -std=f2018 -Wall -Wextra -Werror "${flags[@]}" "$consumer/fortran_consumer.f90" \
    $(pkg-config --cflags --libs aceops-fortran aceops-hostrt) -Wl,-rpath,"$libdir" -o "$work/fortran_consumer"
  "$work/fortran_consumer"
  echo "== a host compiled with -fdefault-integer-8, against the installed module and its own build of it"
  "$fc" -std=f2018 -Wall -Wextra -Werror -fdefault-integer-8 "${flags[@]}" "$consumer/integer8_host.f90" \
    $(pkg-config --cflags --libs aceops-fortran aceops-hostrt) -Wl,-rpath,"$libdir" -o "$work/integer8_host"
  "$work/integer8_host"
  ACEOPS_CHECK=1 "$work/integer8_host"
  echo "== the installed module source under -std=f2008, and a host against that build of it"
  mkdir "$work/f2008-module" "$work/integer8-module"
  "$fc" -std=f2008 -Wall -Wextra -Werror "${flags[@]}" -J "$work/f2008-module" \
    -c "$prefix/include/aceops/fortran/aceops.f90" -o "$work/f2008-module/aceops.o"
  "$fc" -std=f2008 -Wall -Wextra -Werror -fdefault-integer-8 "${flags[@]}" -J "$work/integer8-module" \
    -c "$prefix/include/aceops/fortran/aceops.f90" -o "$work/integer8-module/aceops.o"
  "$fc" -std=f2018 -Wall -Wextra -Werror -fdefault-integer-8 "${flags[@]}" -I "$work/integer8-module" \
    "$consumer/integer8_host.f90" "$work/integer8-module/aceops.o" \
    $(pkg-config --libs aceops aceops-hostrt) -Wl,-rpath,"$libdir" -o "$work/integer8_own_module"
  "$work/integer8_own_module"
fi
echo "== the installed tool"
[ "$(env -u ACEOPS_LIBRARY "$prefix/bin/aceops" --version)" = "aceops $(pkg-config --modversion aceops)" ] \
  || fail "the installed tool's version differs from the package's"
env -u ACEOPS_LIBRARY "$prefix/bin/aceops" demo --order 4 --levels 2:2 --json >"$work/demo.json" \
  || fail "the installed tool's demo"
python3 - "$work/demo.json" "$libdir" <<'PY' || fail "the installed tool did not use the installed library"
import json, os, sys
d = json.load(open(sys.argv[1]))
sys.exit(0 if os.path.dirname(d["library"]) == sys.argv[2] and d["runs"][0]["live_after_release"] == 0 else 1)
PY

# A sanitized library loads only into a process that preloads its run time.
if [ -n "$python" ] && [ -z "$sanitize" ]; then
  echo "== the installed Python package, from the moved prefix"
  [ -f "$prefix/$python_dir/aceops/__init__.py" ] || fail "the Python package is not in $python_dir"
  env -u ACEOPS_LIBRARY PYTHONPATH="$prefix/$python_dir" PYTHONDONTWRITEBYTECODE=1 "$python" - "$libdir" <<'PY' \
    || fail "the installed Python package"
import os, sys
import numpy as np
import aceops
assert os.path.dirname(aceops.library_path) == sys.argv[1], aceops.library_path
points = np.random.default_rng(1).uniform(0, 8, (300, 3))
tree = aceops.Tree.from_points(points[:250], points[250:], box_edge=1.0, finest_level=3, leaf_capacity=8,
                               first_level=2)
report = aceops.method.run(tree, np.ones(250), 0.63, 4)
assert report.total_error < 1e-2 and aceops.runtime_statistics()["live_blocks"] == 0, report
print("installed package: total error %.1e, every block returned" % report.total_error)
PY
  env -u ACEOPS_LIBRARY PYTHONPATH="$prefix/$python_dir" MPLBACKEND=Agg PYTHONDONTWRITEBYTECODE=1 \
    "$python" "$prefix/share/aceops/examples/python/error_against_order.py" "$work/error.png" \
    --max-order 2 | tail -1
  [ -s "$work/error.png" ] || fail "the installed Python example drew nothing"
fi

echo "== the installed examples"
examples=(-S "$prefix/share/aceops/examples" -B "$work/examples-build" -G "$generator"
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${flags[*]:-}"
  -DCMAKE_Fortran_FLAGS="${flags[*]:-}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]:-}")
[ -z "$fc" ] || examples+=(-DCMAKE_Fortran_COMPILER="$fc")
"$cmake" "${examples[@]}" >"$work/examples.log" 2>&1 || { cat "$work/examples.log"; fail "examples configure"; }
if grep -q "CMake Warning" "$work/examples.log"; then cat "$work/examples.log"; fail "examples configure warns"; fi
"$cmake" --build "$work/examples-build" >"$work/examples-build.log" 2>&1 \
  || { cat "$work/examples-build.log"; fail "examples build"; }
"$work/examples-build/minimal_host" | tail -1
"$work/examples-build/method_host" | tail -1
[ -z "$fc" ] || "$work/examples-build/far_field_host" | tail -1
if [ -x "$build/examples/distributed_host" ]; then
  [ -x "$work/examples-build/distributed_host" ] || fail "the installed examples did not build distributed_host"
  [ -n "$mpiexec" ] || fail "distributed_host was built, but no mpiexec was named"
  # Open MPI runs as root only with these set, and more processes than cores
  # only with --oversubscribe; under LeakSanitizer what it keeps is not ours.
  launch=("$mpiexec" -n 2)
  version=$("$mpiexec" --version 2>&1 || true)
  if grep -q "Open MPI" <<<"$version"; then launch+=(--oversubscribe); fi
  OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 ASAN_OPTIONS=fast_unwind_on_malloc=0 \
    LSAN_OPTIONS=suppressions=$source/tests/support/open_mpi_leaks.supp:print_suppressions=0 \
    "${launch[@]}" "$work/examples-build/distributed_host" | tail -1
fi

echo "== the README's C example in an empty folder, with the README's command"
mkdir "$work/readme"
awk '!found && $0 == "```c" {found = 1; inside = 1; next} inside && $0 == "```" {exit} inside {print}' \
  "$source/README.md" >"$work/readme/minimal_host.c"
# The first sh block after the C block.
command=$(awk 'seen_c && !found && $0 == "```sh" {found = 1; next} found && $0 == "```" {exit}
  found {print} $0 == "```c" {seen_c = 1}' "$source/README.md")
[ -n "$command" ] || fail "no build command after the README's C example"
real_cc=$cc
cc() { "$real_cc" "${flags[@]}" "$@"; }
(cd "$work/readme" && eval "$command") >"$work/readme.log" 2>&1 \
  || { cat "$work/readme.log"; fail "the README's command"; }
grep -q "check passed" "$work/readme.log" || { cat "$work/readme.log"; fail "the README's example did not pass"; }
tail -1 "$work/readme.log"
if [ -n "$fc" ]; then
  echo "== the installed Fortran example in an empty folder, with the README's command"
  mkdir "$work/readme-fortran"
  cp "$prefix/share/aceops/examples/far_field_host.f90" "$work/readme-fortran/"
  command=$(awk 'seen && !found && $0 == "```sh" {found = 1; next} found && $0 == "```" {exit}
    found {print} $0 == "```fortran" {seen = 1}' "$source/README.md")
  [ -n "$command" ] || fail "no build command after the README's Fortran block"
  gfortran() { "$fc" "${flags[@]}" "$@"; }
  (cd "$work/readme-fortran" && eval "$command") >"$work/readme-fortran.log" 2>&1 \
    || { cat "$work/readme-fortran.log"; fail "the README's Fortran command"; }
  tail -1 "$work/readme-fortran.log"
fi
echo "installed tree consumed through find_package and pkg-config; tool, examples and README example run from it"
