#!/usr/bin/env bash
# test.sh: runs the tests of an existing build.
#
#   ./test.sh                      the tests of build/ (made by ./build.sh)
#   ./test.sh BUILD_DIR [ARGS...]  another build folder; ARGS go to ctest,
#                                  e.g. ./test.sh build-tsan -L concurrency
set -euo pipefail

repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="${1:-$repo_dir/build}"
shift $(( $# > 0 ? 1 : 0 ))

if [[ ! -f "$build_dir/CTestTestfile.cmake" ]]; then
    printf 'test.sh: error: no configured build with tests in %s: run ./build.sh first\n' \
        "$build_dir" >&2
    exit 1
fi

# --no-tests=error: a build that lost its tests fails instead of passing.
exec ctest --test-dir "$build_dir" --output-on-failure -j2 --no-tests=error "$@"
