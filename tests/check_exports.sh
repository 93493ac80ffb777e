#!/usr/bin/env bash
# Compares the dynamic symbols that a library defines with the expected list.
# usage: check_exports.sh LIBRARY EXPECTED_LIST
set -euo pipefail
nm_tool="${NM:-nm}"
actual=$("$nm_tool" -D --defined-only -C "$1" | awk '{ $1=""; $2=""; sub(/^  /, ""); print }' |
         grep -v '^_init$\|^_fini$\|^_edata$\|^_end$\|^__bss_start$' | LC_ALL=C sort -u)
expected=$(grep -v '^#' "$2" | grep -v '^$' | LC_ALL=C sort -u)
if [[ "$actual" != "$expected" ]]; then
    echo "exported symbols differ from $2 (< expected, > actual):"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
echo "$(echo "$actual" | wc -l) exported symbols, as expected"
