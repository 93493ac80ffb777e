#!/usr/bin/env bash
# build.sh: from a fresh Debian 12 machine to a built and checked TAVRO.
#
#   ./build.sh          install what is missing, configure build/, build, try it
#
# Every step is a function below; main() at the bottom lists them in order.
# Settings, from the environment:
#   TAVRO_BUILD_DIR   build folder (default: build)
#   TAVRO_BUILD_TYPE  CMake build type (default: RelWithDebInfo)
set -Eeuo pipefail

readonly REPO_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
readonly BUILD_DIR="${TAVRO_BUILD_DIR:-build}"
readonly BUILD_TYPE="${TAVRO_BUILD_TYPE:-RelWithDebInfo}"
readonly JOBS="$(nproc 2>/dev/null || echo 2)"

# Debian package names of everything the build, the tests and the benchmarks
# use: the compilers (clang for the sanitizer build), GoogleTest and Google
# Benchmark from the system (nothing is downloaded during a build), and nm
# from binutils for the exported-symbol check; pkg-config for the install
# test and Doxygen for the API reference; Python with pytest, Dask and
# venv/pip for the Python package and its tests; then the openly licensed
# packages the default Data directory is built from (docs/DATA.md).
readonly APT_PACKAGES=(cmake g++ clang make libgtest-dev libgmock-dev libbenchmark-dev
                       binutils pkg-config doxygen
                       python3 python3-pytest python3-dask python3-distributed
                       python3-pip python3-venv python3-setuptools python3-wheel
                       python3-jieba sunpinyin-data sunpinyin-utils friso-dict
                       wordnet-base unicode-data)

CURRENT_STEP="starting"

say() { printf '==> %s\n' "$*"; }
die() { printf 'build.sh: error: %s\n' "$*" >&2; exit 1; }

on_error() {
    local rc=$?
    printf '\nbuild.sh: step "%s" failed (exit %d); the messages above say why.\n' \
        "$CURRENT_STEP" "$rc" >&2
    exit "$rc"
}
trap on_error ERR

step() {
    CURRENT_STEP="$1"
    printf '\n==> %s\n' "$1"
}

is_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Installs the packages that are not installed yet; touches apt only when
# something is missing, so a prepared machine needs no network and no root.
install_dependencies() {
    step "Checking build dependencies"
    command -v dpkg-query >/dev/null ||
        die "dpkg-query not found: this script expects Debian 12. Install by hand: ${APT_PACKAGES[*]}"
    local missing=() pkg
    for pkg in "${APT_PACKAGES[@]}"; do
        is_installed "$pkg" || missing+=("$pkg")
    done
    if [[ ${#missing[@]} -eq 0 ]]; then
        say "all present: ${APT_PACKAGES[*]}"
        return
    fi
    say "missing: ${missing[*]}"

    local as_root=()
    if [[ "$(id -u)" -ne 0 ]]; then
        command -v sudo >/dev/null ||
            die "not root and no sudo: as root, run: apt-get install ${missing[*]}"
        as_root=(sudo)
    fi
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update ||
        die "apt-get update failed (is the network or the package mirror reachable?)"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}" ||
        die "apt-get install ${missing[*]} failed"
}

# The quickstart build: optimised with debug information, warnings as
# errors, no sanitizer (the exported-symbol test runs only on a plain build).
configure() {
    step "Configuring $BUILD_DIR ($BUILD_TYPE)"
    cmake -S "$REPO_DIR" -B "$REPO_DIR/$BUILD_DIR" \
        -DCMAKE_BUILD_TYPE="$BUILD_TYPE" \
        -DTAVRO_WERROR=ON \
        -DTAVRO_SANITIZE= \
        -DTAVRO_BUILD_TESTS=ON \
        -DTAVRO_BUILD_BENCH=ON
}

build() {
    step "Building with $JOBS jobs"
    cmake --build "$REPO_DIR/$BUILD_DIR" -j "$JOBS"
}

# The main job on a sample. Until the default Data directory can be built,
# the tool shows its version and what the library answers uninitialised.
run_sample() {
    step "Running the command-line tool"
    local tool="$REPO_DIR/$BUILD_DIR/tools/tavro"
    [[ -x "$tool" ]] || die "$tool was not built"
    "$tool" --version
    if [[ -d "$REPO_DIR/$BUILD_DIR/Data" ]]; then
        # The main job: a sample sentence through the default Data.
        echo "我们在北京学习自然语言处理。他说：“今天的天气很好！”" | "$tool" -d "$REPO_DIR/$BUILD_DIR"
    else
        say "no default Data directory was built (see the configure warning above)"
        "$tool" --status
    fi
}

main() {
    install_dependencies
    configure
    build
    run_sample
    CURRENT_STEP="done"
    printf '\n==> Done. Library: %s/libTAVRO.so; run the tests with ./test.sh\n' "$BUILD_DIR"
}

main "$@"
