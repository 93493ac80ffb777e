#!/usr/bin/env bash
# bench-peers.sh: whole-program speed and memory of tavro next to other
# Chinese segmenters, over the same text.
#
#   tools/bench-peers.sh SENTENCES [--mb N] [--runs N] [--tavro PATH] [-d DIR] [--keep DIR]
#
# SENTENCES is a UTF-8 file of raw sentences, one per line (for example the
# raw file of `tools/tavro-eval conllu`). It is repeated until the text
# reaches N MB (default 50), and every command below reads that same text from
# a file and writes its segmentation to /dev/null:
#   tavro          the tavro tool, text output without tags
#   tavro-tags     the same with tags
#   jieba-hmm      jieba (Debian's python3-jieba) in its default mode
#   jieba-nohmm    the same without its HMM for unknown words
#   friso          Debian's friso command (complex mode, its shipped settings)
# A command that is not installed (or not built) is skipped with a note.
# Each runs once untimed first (to warm the file cache and jieba's own
# dictionary cache), then --runs times (default 3) under /usr/bin/time -v;
# the table gives MB/s (text size / wall time) and peak resident memory of
# each run, then the median of each. Whole programs are timed, start-up
# included: jieba needs a few seconds to load its dictionary and tavro loads
# its Data directory. At 50 MB a jieba run takes about a minute.
#
# --tavro defaults to build/tools/tavro, -d to the tool's own default (the
# Data directory of its build); --keep DIR keeps the text and the timing
# files in DIR instead of a temporary folder.
set -Eeuo pipefail

REPO_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly REPO_DIR

usage() {
    printf 'usage: %s\n' "$(sed -n '5p' "${BASH_SOURCE[0]}" | sed 's/^# *//')" >&2
    exit 2
}

die() {
    printf 'bench-peers.sh: %s\n' "$*" >&2
    exit 1
}

SENTENCES=""
MB=50
RUNS=3
TAVRO="$REPO_DIR/build/tools/tavro"
DATA_DIR=""
KEEP_DIR=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --mb) [[ $# -ge 2 ]] || usage; MB="$2"; shift 2 ;;
        --runs) [[ $# -ge 2 ]] || usage; RUNS="$2"; shift 2 ;;
        --tavro) [[ $# -ge 2 ]] || usage; TAVRO="$2"; shift 2 ;;
        -d) [[ $# -ge 2 ]] || usage; DATA_DIR="$2"; shift 2 ;;
        --keep) [[ $# -ge 2 ]] || usage; KEEP_DIR="$2"; shift 2 ;;
        -h|--help) sed -n '2,27p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) printf 'bench-peers.sh: unknown option %s\n' "$1" >&2; usage ;;
        *) [[ -z "$SENTENCES" ]] || usage; SENTENCES="$1"; shift ;;
    esac
done
[[ -n "$SENTENCES" ]] || usage
[[ "$MB" =~ ^[0-9]+$ && "$MB" -ge 1 ]] || die "--mb needs a whole number of MB, at least 1"
[[ "$RUNS" =~ ^[0-9]+$ && "$RUNS" -ge 1 ]] || die "--runs needs a whole number, at least 1"
[[ -r "$SENTENCES" && -s "$SENTENCES" ]] || die "cannot read $SENTENCES (or it is empty)"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing: apt-get install time"

if [[ -n "$KEEP_DIR" ]]; then
    mkdir -p "$KEEP_DIR"
    WORK="$(cd "$KEEP_DIR" && pwd)"
else
    WORK="$(mktemp -d "${TMPDIR:-/tmp}/bench-peers.XXXXXX")"
    trap 'rm -rf "$WORK"' EXIT
fi

# The text: whole copies of the sentences until the size is reached.
TEXT="$WORK/text.txt"
target=$((MB * 1000 * 1000))
one=$(stat -c %s "$SENTENCES")
copies=$(((target + one - 1) / one))
: >"$TEXT"
for ((i = 0; i < copies; i++)); do cat "$SENTENCES" >>"$TEXT"; done
# friso's command reads until it is told to quit.
{ cat "$TEXT"; printf 'quit\n'; } >"$WORK/text-quit.txt"
BYTES=$(stat -c %s "$TEXT")
printf 'text: %s copies of %s, %d bytes (%s MB), %d lines\n' "$copies" "$SENTENCES" "$BYTES" \
    "$(awk -v b="$BYTES" 'BEGIN { printf "%.1f", b / 1e6 }')" "$(wc -l <"$TEXT")"

# jieba: a Python that can import it (Debian's, when another comes first).
JIEBA_PYTHON=""
for python in python3 /usr/bin/python3; do
    if command -v "$python" >/dev/null && "$python" -c 'import jieba' 2>/dev/null; then
        JIEBA_PYTHON="$(command -v "$python")"
        break
    fi
done
readonly JIEBA_SCRIPT='
import logging, sys
import jieba
jieba.setLogLevel(logging.WARNING)
hmm = sys.argv[2] == "hmm"
write = sys.stdout.write
with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        write(" ".join(jieba.cut(line.rstrip("\n"), HMM=hmm)))
        write("\n")
'


# name, then the command (its input is a file argument or its stdin file).
declare -a NAMES=() COMMANDS=() INPUTS=() SKIPPED=()
add() { NAMES+=("$1"); COMMANDS+=("$2"); INPUTS+=("$3"); }
q() { printf '%q' "$1"; }
TAVRO_COMMAND="$(q "$TAVRO")"
[[ -z "$DATA_DIR" ]] || TAVRO_COMMAND+=" -d $(q "$DATA_DIR")"
if [[ -x "$TAVRO" ]]; then
    add tavro "$TAVRO_COMMAND $(q "$TEXT")" /dev/null
    add tavro-tags "$TAVRO_COMMAND --tags $(q "$TEXT")" /dev/null
else
    SKIPPED+=("tavro: no executable at $TAVRO (cmake --build build, or --tavro PATH)")
fi
if [[ -n "$JIEBA_PYTHON" ]]; then
    add jieba-hmm "$(q "$JIEBA_PYTHON") -c $(q "$JIEBA_SCRIPT") $(q "$TEXT") hmm" /dev/null
    add jieba-nohmm "$(q "$JIEBA_PYTHON") -c $(q "$JIEBA_SCRIPT") $(q "$TEXT") nohmm" /dev/null
else
    SKIPPED+=("jieba: no python3 can import it (apt-get install python3-jieba)")
fi
if command -v friso >/dev/null && [[ -r /etc/friso/friso.ini ]]; then
    add friso "friso -init /etc/friso/friso.ini" "$WORK/text-quit.txt"
else
    SKIPPED+=("friso: not installed (apt-get install friso)")
fi
for note in ${SKIPPED[@]+"${SKIPPED[@]}"}; do printf 'skipped %s\n' "$note"; done
[[ ${#NAMES[@]} -gt 0 ]] || die "nothing to run"

# One run under /usr/bin/time -v; prints "wall_seconds peak_kb" or fails.
# The wall time is taken here in nanoseconds, as time -v gives only 10 ms.
timed_run() {
    local command="$1" input="$2" report="$3" start end
    start=$(date +%s%N)
    if ! /usr/bin/time -v -o "$report" bash -c "exec $command" <"$input" >/dev/null 2>"$report.err"; then
        return 1
    fi
    end=$(date +%s%N)
    awk -F': ' -v ns=$((end - start)) '
        /Maximum resident set size/ { peak = $2 }
        END { printf "%.3f %d\n", ns / 1e9, peak }' "$report"
}

median() {
    sort -g | awk '{ v[NR] = $1 }
        END { printf "%.2f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf '\n%-12s %4s %9s %9s %10s\n' command run "wall s" "MB/s" "peak MiB"
declare -a SUMMARY=()
for k in "${!NAMES[@]}"; do
    name="${NAMES[$k]}" command="${COMMANDS[$k]}" input="${INPUTS[$k]}"
    report="$WORK/$name.time"
    if ! timed_run "$command" "$input" "$report" >/dev/null; then
        printf '%-12s failed, skipped: %s\n' "$name" "$(tail -n 3 "$report.err" | tr '\n' ' ')"
        continue
    fi
    speeds=() peaks=()
    for ((run = 1; run <= RUNS; run++)); do
        if ! result=$(timed_run "$command" "$input" "$report.$run"); then
            printf '%-12s %4d failed: %s\n' "$name" "$run" "$(tail -n 3 "$report.$run.err" | tr '\n' ' ')"
            continue
        fi
        read -r wall peak <<<"$result"
        speed=$(awk -v b="$BYTES" -v w="$wall" 'BEGIN { printf "%.2f", (w > 0) ? b / 1e6 / w : 0 }')
        peak_mb=$(awk -v p="$peak" 'BEGIN { printf "%.1f", p / 1024 }')
        printf '%-12s %4d %9.3f %9s %10s\n' "$name" "$run" "$wall" "$speed" "$peak_mb"
        speeds+=("$speed") peaks+=("$peak_mb")
    done
    if [[ ${#speeds[@]} -gt 0 ]]; then
        SUMMARY+=("$(printf '%-12s %9s %10s' "$name" \
            "$(printf '%s\n' "${speeds[@]}" | median)" "$(printf '%s\n' "${peaks[@]}" | median)")")
    fi
done

printf '\nmedians (MB = 10^6 bytes of UTF-8 text)\n%-12s %9s %10s\n' command "MB/s" "peak MiB"
printf '%s\n' ${SUMMARY[@]+"${SUMMARY[@]}"}
