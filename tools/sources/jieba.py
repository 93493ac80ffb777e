#!/usr/bin/env python3
"""Core words, their tags and the tag transitions of the default Data, from
the word list and tagging model of Debian's python3-jieba (MIT licence).

    python3 tools/sources/jieba.py --extra data/core-extra.txt \
        [--tags data/core-tags.txt] \
        --words-out SOURCES/words.txt --context-out SOURCES/pos-context.txt

words.txt: every entry of jieba/dict.txt ("word frequency tag") as
"word<TAB>frequency<TAB>tag:frequency" with the tag mapped onto our tag set,
then the words of data/core-extra.txt that the list lacks. The list has one
tag per word, and for a few frequent words a wrong one: data/core-tags.txt
("word<TAB>tag:weight ...") replaces their tags, the frequency shared out by
the weights.

pos-context.txt: how often a word of tag x is followed by one of tag y. The
tagging model gives, for each tag, log-probabilities of moving from the end of
a word (state E or S) to the start of the next (state B or S) and of starting
a sentence. We turn them into counts on the word list's scale:
    count(x, y) = F(x) * (1 - p_w) * P(y | x)
where F(x) is the total frequency of the words of tag x in the list and
P(y | x) mixes the E and S rows of x by the share of one-character words of
tag x. The model has no punctuation: we add it with the share p_w = 0.12 (a
punctuation mark after about every eight words), let punctuation be followed
by what starts a sentence, and let sentences (about one per 20 words) end
after punctuation nine times in ten.
"""
import argparse
import ast
import math
import os
import sys
import time

JIEBA_DIR = "/usr/lib/python3/dist-packages/jieba"

# jieba tag -> our tag. Tags not listed are the same in both.
TAG_MAP = {
    "nrfg": "nrf", "nrt": "nrf",   # transliterated names
    "eng": "nx",                   # Latin-letter words
    "x": "g",                      # rare characters that are not words alone
    "bg": "b", "yg": "y", "uz": "uz",
}
OUR_TAGS = None   # filled from data/tagset.txt


def load_tagset(path):
    tags = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                tags.append(line.split("\t")[0])
    return tags


def map_tag(tag, known):
    tag = TAG_MAP.get(tag, tag)
    return tag if tag in known else "n"


def read_python_literal(path):
    """The model files are Python modules holding one dict literal P."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return ast.literal_eval(text[text.index("{"):])


def read_jieba_words(path, known):
    words = []
    seen = set()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if len(fields) < 2 or not fields[1].isdigit():
                print(f"{path}:{number}: skipped, expected 'word frequency [tag]'", file=sys.stderr)
                continue
            word, freq = fields[0], int(fields[1])
            tag = map_tag(fields[2] if len(fields) > 2 else "n", known)
            if word in seen:
                continue
            seen.add(word)
            words.append((word, freq, tag))
    return words


def read_tag_corrections(path, known):
    """{word: {tag: weight}} from data/core-tags.txt; a malformed line or an
    unknown tag stops the build, since the file is ours and small."""
    corrections = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            weights = {}
            for item in fields[1].split() if len(fields) == 2 else ():
                tag, _, weight = item.partition(":")
                if tag not in known or not weight.isdigit() or int(weight) == 0:
                    break
                weights[tag] = int(weight)
            else:
                if weights and fields[0] not in corrections:
                    corrections[fields[0]] = weights
                    continue
            raise SystemExit(f"{path}:{number}: expected 'word<TAB>tag:weight ...' with tags of "
                             f"tagset.txt, positive weights and each word once")
    return corrections


def share_out(freq, weights):
    """freq split by the weights, largest remainders first (on equal ones the
    reading listed first), each tag at least 1 so that none of the listed
    readings is lost."""
    total = sum(weights.values())
    exact = {tag: freq * weight / total for tag, weight in weights.items()}
    counts = {tag: int(value) for tag, value in exact.items()}
    order = {tag: i for i, tag in enumerate(weights)}
    for tag in sorted(exact, key=lambda t: (counts[t] - exact[t], order[t]))[:freq - sum(counts.values())]:
        counts[tag] += 1
    return {tag: max(1, count) for tag, count in counts.items()}


def read_extra(path):
    extra = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                extra.append(line.split("\t"))
    return extra


def tag_statistics(words):
    """Total frequency per tag, and the share of it from one-character words.
    words: (word, frequency, {tag: count})."""
    total, single = {}, {}
    for word, _, tags in words:
        for tag, freq in tags.items():
            total[tag] = total.get(tag, 0) + freq
            if len(word) == 1:
                single[tag] = single.get(tag, 0) + freq
    return total, {t: single.get(t, 0) / total[t] for t in total if total[t] > 0}


def next_tag_distribution(trans, tag_states, single_share, known):
    """P(next word's tag | this word's tag), from the model's boundary moves."""
    result = {}
    for src, states in tag_states.items():
        mixed = {}
        for state, weight in (("E", 1 - single_share.get(src, 0.5)), ("S", single_share.get(src, 0.5))):
            row = {}
            for jtag in states:
                for (to_state, to_tag), logp in trans.get((state, jtag), {}).items():
                    if to_state in ("B", "S"):
                        our = map_tag(to_tag, known)
                        row[our] = row.get(our, 0.0) + math.exp(logp)
            norm = sum(row.values())
            for tag, p in row.items():
                mixed[tag] = mixed.get(tag, 0.0) + weight * p / norm
        norm = sum(mixed.values())
        if norm > 0:
            result[src] = {t: p / norm for t, p in mixed.items()}
    return result


def build_context(words, trans, start, known, punct_share=0.12, words_per_sentence=20):
    totals, single_share = tag_statistics(words)
    grand_total = sum(totals.values())
    sentences = grand_total / words_per_sentence
    # jieba tags of each of our tags, so a row can gather its jieba states.
    tag_states = {}
    for jtag in {t for (_, t) in trans}:
        tag_states.setdefault(map_tag(jtag, known), []).append(jtag)
    nexts = next_tag_distribution(trans, tag_states, single_share, known)

    start_dist = {}
    for (state, jtag), logp in start.items():
        if state in ("B", "S"):
            our = map_tag(jtag, known)
            start_dist[our] = start_dist.get(our, 0.0) + math.exp(logp)
    norm = sum(start_dist.values())
    start_dist = {t: p / norm for t, p in start_dist.items()}

    counts = {}
    def add(a, b, n):
        if n >= 1:
            counts[(a, b)] = counts.get((a, b), 0) + int(round(n))
    for tag, dist in nexts.items():
        base = totals.get(tag, 0) * (1 - punct_share)
        for nxt, p in dist.items():
            add(tag, nxt, base * p)
        add(tag, "w", totals.get(tag, 0) * punct_share)
    punct_total = grand_total * punct_share
    for tag, p in start_dist.items():
        add("begin", tag, sentences * p)
        add("w", tag, (punct_total - 0.9 * sentences) * p)
    add("w", "end", 0.9 * sentences)
    for tag, p in start_dist.items():
        add(tag, "end", 0.1 * sentences * p)
    return counts


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--jieba", default=JIEBA_DIR, help="folder of the jieba package")
    parser.add_argument("--tagset", default=os.path.join(os.path.dirname(__file__), "..", "..", "data", "tagset.txt"))
    parser.add_argument("--extra", required=True, help="data/core-extra.txt")
    parser.add_argument("--tags", help="data/core-tags.txt: corrected tags of core words")
    parser.add_argument("--words-out", required=True)
    parser.add_argument("--context-out", required=True)
    args = parser.parse_args(argv)
    started = time.time()

    dict_path = os.path.join(args.jieba, "dict.txt")
    if not os.path.exists(dict_path):
        print(f"jieba.py: {dict_path} is missing; install it with: apt-get install python3-jieba",
              file=sys.stderr)
        return 1
    known = set(load_tagset(args.tagset))
    corrections = read_tag_corrections(args.tags, known) if args.tags else {}
    words = [(word, freq, share_out(freq, corrections[word]) if word in corrections else {tag: freq})
             for word, freq, tag in read_jieba_words(dict_path, known)]
    have = {w for w, _, _ in words}
    corrected = len(have & set(corrections))
    with open(args.words_out, "w", encoding="utf-8") as out:
        out.write("# Core words: jieba's dict.txt (MIT licence) with tags mapped onto ours,\n")
        out.write("# then data/core-extra.txt. word, frequency, tag:count.\n")
        for word, freq, tags in words:
            tag_text = " ".join(f"{tag}:{count}" for tag, count in tags.items())
            out.write(f"{word}\t{freq}\t{tag_text}\n")
        added = 0
        for fields in read_extra(args.extra):
            if fields[0] not in have:
                out.write("\t".join(fields) + "\n")
                added += 1

    trans = read_python_literal(os.path.join(args.jieba, "posseg", "prob_trans.py"))
    start = read_python_literal(os.path.join(args.jieba, "posseg", "prob_start.py"))
    counts = build_context(words, trans, start, known)
    with open(args.context_out, "w", encoding="utf-8") as out:
        out.write("# Tag transitions from jieba's tagging model (MIT licence), as counts on the\n")
        out.write("# core dictionary's scale; see tools/sources/jieba.py for how.\n")
        for (a, b), n in sorted(counts.items()):
            out.write(f"{a}\t{b}\t{n}\n")
    print(f"jieba.py: {len(words)} words (+{added} extra, {corrected} with corrected tags), "
          f"{len(counts)} tag transitions, "
          f"{time.time() - started:.1f}s", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
