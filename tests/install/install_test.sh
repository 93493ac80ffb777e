#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses it the ways a user would:
# a C program built with pkg-config, one built by a CMake project through
# find_package(TAVRO), and the installed `tavro` command. All three segment
# one sentence, and must agree.
#
#   install_test.sh BUILD_DIR C_COMPILER FIXTURE_ROOT [PYTHON PACKAGE_DIR]
# FIXTURE_ROOT holds a Data directory to use when the build made no default
# Data (then none is installed). With PYTHON, the Python package in
# PACKAGE_DIR must find the installed library and Data through pkg-config.
set -euo pipefail

build_dir="$1"
cc="$2"
fixture_root="$3"
python="${4:-}"
package_dir="${5:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

fail() { printf 'install test: %s\n' "$*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install failed"; }

# The layout users and packagers rely on.
libdir="$prefix/lib"
[[ -d "$libdir/pkgconfig" ]] || libdir="$(dirname "$(find "$prefix" -name tavro.pc -print -quit)")/.."
for f in "$prefix/include/TAVRO.h" "$prefix/bin/tavro" "$libdir/libTAVRO.so" \
         "$libdir/pkgconfig/tavro.pc" "$libdir/cmake/TAVRO/TAVROConfig.cmake" \
         "$libdir/cmake/TAVRO/TAVROConfigVersion.cmake"; do
    [[ -e "$f" ]] || fail "missing after install: $f"
done
if [[ -d "$build_dir/Data" ]]; then
    data_root="$prefix/share/tavro"
    [[ -f "$data_root/Data/CoreDict.pdat" ]] || fail "the default Data was not installed"
    if find "$data_root/Data" -name '*.err' -o -name '*.log' -o -name NewWord.lst | grep -q .; then
        fail "logs of the build tree were installed with the Data"
    fi
else
    data_root="$fixture_root"
fi

sentence="我们在北京学习自然语言处理。"
export PKG_CONFIG_PATH="$libdir/pkgconfig"

# pkg-config: flags, version and the Data folder.
[[ "$(pkg-config --modversion tavro)" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "pkg-config has no version"
if [[ -d "$build_dir/Data" ]]; then
    [[ "$(cd "$(pkg-config --variable=datadir tavro)" && pwd)" == "$(cd "$data_root" && pwd)" ]] ||
        fail "pkg-config's datadir is not the installed Data folder"
fi
# shellcheck disable=SC2046  # word splitting of the flags is wanted
"$cc" -std=c99 -Wall -Wextra -Werror $(pkg-config --cflags tavro) "$here/hello.c" \
    $(pkg-config --libs tavro) -o "$work/hello-pc"
from_pc="$(LD_LIBRARY_PATH="$libdir" "$work/hello-pc" "$data_root" "$sentence")"

# find_package: the imported target carries the include folder and the
# library, and its run path finds the library without LD_LIBRARY_PATH.
cmake -S "$here/project" -B "$work/project" -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" ||
    { cat "$work/configure.log"; fail "find_package(TAVRO) failed"; }
cmake --build "$work/project" >"$work/build.log" || { cat "$work/build.log"; fail "the CMake project did not build"; }
if [[ -d "$build_dir/Data" ]]; then
    [[ "$(cat "$work/project/data_dir.txt")" -ef "$data_root" ]] ||
        fail "TAVRO_DATA_DIR is '$(cat "$work/project/data_dir.txt")', not the installed Data folder"
fi
from_cmake="$("$work/project/hello" "$data_root" "$sentence")"

# The installed command, run from elsewhere: it must find its library, and
# the installed Data without being told.
if [[ -d "$build_dir/Data" ]]; then
    from_tool="$(cd "$work" && echo "$sentence" | "$prefix/bin/tavro" --tags)"
else
    from_tool="$(cd "$work" && echo "$sentence" | "$prefix/bin/tavro" --tags -d "$data_root")"
fi

printf 'pkg-config program: %s\nCMake program:      %s\ntavro command:      %s\n' \
    "$from_pc" "$from_cmake" "$from_tool"
[[ -n "$from_pc" && "$from_pc" == *" "* ]] || fail "the pkg-config program segmented nothing"
[[ "$from_pc" == "$from_cmake" ]] || fail "the two programs disagree"
[[ "$from_pc" == "$from_tool" ]] || fail "the programs and the installed command disagree"
if [[ -n "$python" ]]; then
    # Nothing but pkg-config leads the package to the prefix.
    from_python="$(cd "$work" && env -u TAVRO_LIBRARY -u TAVRO_DATA_DIR PYTHONPATH="$package_dir" \
        PYTHONDONTWRITEBYTECODE=1 "$python" - "$prefix" "$data_root" "$sentence" <<'PY'
import os, sys
import tavro
prefix, data_root, sentence = sys.argv[1:]
installed_data = os.path.isdir(os.path.join(prefix, "share", "tavro", "Data"))
with tavro.Analyzer(None if installed_data else data_root) as analyzer:
    library = os.path.realpath(tavro._lib.loaded_path(analyzer._lib))
    assert library.startswith(os.path.realpath(prefix) + "/"), f"loaded {library}"
    assert os.path.samefile(analyzer.data_dir, data_root), analyzer.data_dir
    print(" ".join(f"{word}/{tag}" for word, tag in analyzer.tag(sentence)))
PY
)" || fail "the Python package did not find the installed library and Data"
    printf 'Python package:     %s\n' "$from_python"
    [[ "$from_python " == "$from_pc" ]] || fail "the Python package and the programs disagree"
fi
echo "install test: passed"
