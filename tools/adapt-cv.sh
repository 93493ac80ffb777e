#!/usr/bin/env bash
# adapt-cv.sh: k-fold measure of adapting the default sources to a treebank.
#
#   tools/adapt-cv.sh TREEBANK.conllu [--folds K] [--weight W] [--tags] [--errors N] [--work DIR] [-d BUILD]
#
# The treebank's sentences are dealt round-robin into K folds (default 10).
# For each fold, tavro-train adapts the default sources (BUILD/data-sources,
# BUILD defaulting to build/) to the other K-1 folds with weight W (default
# 10), tavro-build-data builds that Data, and tavro segments the fold's raw
# text with it. The K outputs together are scored against the treebank's
# words with tavro-eval, OOV counted against the jieba word list when it is
# installed. With --tags, tavro-tag-eval also tags each fold on its own
# (gold) segmentation with that fold's Data, and the accuracies of all
# folds together follow, with the N (default 15) most frequent group
# confusions. Work files stay in DIR (default: a temporary folder, removed).
set -Eeuo pipefail

REPO_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly REPO_DIR

die() {
    printf 'adapt-cv.sh: %s\n' "$*" >&2
    exit 1
}

usage() {
    printf 'usage: %s\n' "$(sed -n '4p' "${BASH_SOURCE[0]}" | sed 's/^# *//')" >&2
    exit 2
}

main() {
    local treebank="" folds=10 weight=10 work="" build="$REPO_DIR/build" tags=0 errors=15
    while (($#)); do
        case "$1" in
            --folds) folds="${2:?}"; shift 2 ;;
            --weight) weight="${2:?}"; shift 2 ;;
            --work) work="${2:?}"; shift 2 ;;
            --tags) tags=1; shift ;;
            --errors) errors="${2:?}"; shift 2 ;;
            -d) build="${2:?}"; shift 2 ;;
            -h|--help) usage ;;
            -*) usage ;;
            *) [[ -z "$treebank" ]] || usage; treebank="$1"; shift ;;
        esac
    done
    [[ -n "$treebank" ]] || usage
    [[ -r "$treebank" ]] || die "cannot read $treebank"
    [[ "$folds" =~ ^[0-9]+$ && "$folds" -ge 2 ]] || die "--folds must be 2 or more"
    [[ -f "$build/data-sources/words.txt" ]] || die "no default sources in $build/data-sources: build first"
    [[ -x "$build/tools/tavro-build-data" && -x "$build/tools/tavro" ]] || die "no tools in $build/tools: build first"
    [[ "$errors" =~ ^[0-9]+$ ]] || die "--errors must be a count"
    ((tags == 0)) || [[ -x "$build/tools/tavro-tag-eval" ]] || die "no tavro-tag-eval in $build/tools: build first"
    if [[ -z "$work" ]]; then
        work="$(mktemp -d)"
        # shellcheck disable=SC2064  # the folder is fixed now, on purpose
        trap "rm -rf $(printf '%q' "$work")" EXIT
    fi
    mkdir -p "$work"

    # Deal the sentences (blocks separated by blank lines) into the folds.
    awk -v k="$folds" -v dir="$work" '
        BEGIN { RS = ""; ORS = "\n\n" }
        { fold = (NR - 1) % k; for (j = 0; j < k; j++) print > (dir "/" (j == fold ? "test" : "train") j ".conllu") }
    ' "$treebank"

    : > "$work/all.gold"
    : > "$work/all.test"
    local i
    for ((i = 0; i < folds; i++)); do
        printf 'adapt-cv.sh: fold %d of %d\n' "$((i + 1))" "$folds" >&2
        rm -rf "$work/src$i" "$work/root$i"
        "$REPO_DIR/tools/tavro-train" adapt "$work/train$i.conllu" --base "$build/data-sources" \
            --weight "$weight" --out "$work/src$i" --quiet || die "fold $i: tavro-train failed"
        "$build/tools/tavro-build-data" --quiet "$work/src$i" "$work/root$i/Data" \
            || die "fold $i: tavro-build-data failed"
        "$REPO_DIR/tools/tavro-eval" conllu "$work/test$i.conllu" --raw "$work/raw$i.txt" \
            --gold "$work/gold$i.txt" 2>/dev/null
        "$REPO_DIR/tools/tavro-eval" run-tavro "$work/raw$i.txt" "$work/out$i.txt" \
            --tavro "$build/tools/tavro" -d "$work/root$i" || die "fold $i: tavro failed"
        if ((tags)); then
            "$build/tools/tavro-tag-eval" -d "$work/root$i" --errors 1000000 "$work/test$i.conllu" \
                > "$work/tags$i.txt" || die "fold $i: tavro-tag-eval failed"
        fi
        cat "$work/gold$i.txt" >> "$work/all.gold"
        cat "$work/out$i.txt" >> "$work/all.test"
    done
    local words=()
    local jieba_dict=/usr/lib/python3/dist-packages/jieba/dict.txt
    [[ -r "$jieba_dict" ]] && words=(--words "$jieba_dict")
    "$REPO_DIR/tools/tavro-eval" score "$work/all.gold" "$work/all.test" "${words[@]}"
    if ((tags)); then
        local reports=()
        for ((i = 0; i < folds; i++)); do reports+=("$work/tags$i.txt"); done
        "$REPO_DIR/tools/tavro-eval" tag-sum "${reports[@]}" --errors "$errors"
    fi
}

main "$@"
