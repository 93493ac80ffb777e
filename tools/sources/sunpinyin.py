#!/usr/bin/env python3
"""Word pairs (bigrams.txt) of the default Data, from the trigram language
model of Debian's sunpinyin-data (CC BY-SA 3.0), read with tslminfo from
sunpinyin-utils.

    python3 tools/sources/sunpinyin.py --words SOURCES/words.txt \
        --out SOURCES/bigrams.txt [--lm PATH] [--lexicon PATH]

Where the numbers come from. `tslminfo -v -p lm_sc.t3g` prints the model as
ARPA-style text with word ids instead of words: for each listed pair of ids
the conditional probability P(w2 | w1), plus back-off weights. The package
ships no text lexicon for those ids, but pydict_sc.bin (the pinyin lexicon
built from the same word list) ends with the text of every word id: its
header holds four little-endian 32-bit numbers, the first being the number
of word ids and the third the byte offset of a table of NUL-terminated
UTF-32LE strings, one per id in id order (unused ids are empty strings). Id 0
has no text: the model uses it for whatever lies outside its word list (it is
followed by 月, 分 and 个 the way a number is), so it matches no one core word
and its pairs are left out.

The count of a pair, on the core dictionary's scale:

    count(w1, w2) = min( floor(P(w2 | w1) * F(w1) + 0.5),  F(w1),  F(w2) )

where F is a word's frequency in WORDS_TXT (jieba's counts). P(w2 | w1) * F(w1)
is how often w1 would be followed by w2 in the core dictionary's corpus if it
were followed as often as in the model's. Only pairs the model lists
explicitly are written: for any other pair the model backs off to
bow(w1) * P(w2), which says nothing about the two words together (it is the
"independent words" guess that the analyser's own smoothing already makes
from the single-word frequencies), and writing it out would fill a table of
every word against every word. The listed probabilities are already
discounted by the model, so the counts are slightly low rather than
inflated. P <= 1 keeps a count within F(w1); the F(w2) bound is needed because
the two word lists were counted on different texts: a word that is common in
the model but rare in jieba's list must not follow anything more often than it
occurs at all. Pairs that round to 0 and pairs with a word missing from
WORDS_TXT are dropped. Duplicate lines in WORDS_TXT add up, as they do in the
Data builder. Output is sorted by the two words (code point order).
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import time

DATA_DIR = "/usr/lib/x86_64-linux-gnu/sunpinyin/data"
DEFAULT_LM = os.path.join(DATA_DIR, "lm_sc.t3g")
DEFAULT_LEXICON = os.path.join(DATA_DIR, "pydict_sc.bin")
INSTALL_HINT = "install them with: apt-get install sunpinyin-data sunpinyin-utils"

# Lines of the model's text form: "\N-gram\COUNT" opens a level; an entry of
# level N is N ids, the probability, the back-off weight and "(x,y)".
SECTION_RE = re.compile(r"^\\(\d+)-gram\\(\d+)\s*$")


class SourceError(Exception):
    """A missing or malformed input; the message says which and what to do."""


def read_core_words(lines, where="words"):
    """Frequency of each core word, from "word<TAB>frequency[<TAB>tags]" lines."""
    freq = {}
    for number, line in enumerate(lines, 1):
        line = line.rstrip("\r\n")
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) < 2 or not fields[1].isdigit() or not fields[0]:
            raise SourceError(f"{where}:{number}: expected 'word<TAB>frequency[<TAB>tag:count ...]'")
        freq[fields[0]] = freq.get(fields[0], 0) + int(fields[1])
    return freq


def decode_lexicon(data, where="lexicon"):
    """Text of every word id, from the bytes of a pydict_sc.bin file."""
    if len(data) < 16:
        raise SourceError(f"{where}: too short for a pinyin lexicon")
    count, _, offset, _ = struct.unpack_from("<4I", data)
    if offset < 16 or offset > len(data) or (len(data) - offset) % 4:
        raise SourceError(f"{where}: word table offset {offset} does not fit a file of {len(data)} bytes")
    try:
        table = data[offset:].decode("utf-32-le")
    except UnicodeDecodeError as error:
        raise SourceError(f"{where}: word table is not UTF-32LE text ({error})") from None
    texts = table.split("\0")
    if texts[-1] != "" or len(texts) - 1 != count:
        raise SourceError(f"{where}: header promises {count} words, table holds {len(texts) - 1}")
    return texts[:-1]


def iter_bigrams(lines, where="model"):
    """(id1, id2, P(id2 | id1)) for every entry of the model's 2-gram level.

    Checks that the level holds as many entries as its header says, so a
    truncated dump is an error, not a smaller table. Stops reading at the
    level after it."""
    level, expected, seen = None, 0, 0
    for line in lines:
        if isinstance(line, bytes):
            line = line.decode("ascii", "replace")
        if line.startswith("\\"):
            match = SECTION_RE.match(line)
            if not match:
                raise SourceError(f"{where}: unexpected line {line.strip()!r}")
            if level == 2:
                break
            level, expected = int(match.group(1)), int(match.group(2))
            continue
        if level != 2:
            continue
        fields = line.split()
        if len(fields) < 3:
            raise SourceError(f"{where}: bad 2-gram entry {line.strip()!r}")
        try:
            yield int(fields[0]), int(fields[1]), float(fields[2])
        except ValueError:
            raise SourceError(f"{where}: bad 2-gram entry {line.strip()!r}") from None
        seen += 1
    if level is None or level < 2:
        raise SourceError(f"{where}: no 2-gram level found")
    if seen != expected:
        raise SourceError(f"{where}: 2-gram level lists {expected} entries but {seen} were read")


def pair_count(prob, freq_first, freq_second):
    """Count of a pair on the core scale; see the formula at the top."""
    count = int(prob * freq_first + 0.5)
    return max(0, min(count, freq_first, freq_second))


def convert(bigrams, texts, freq):
    """Sorted (word1, word2, count) of the pairs worth keeping, and the number read."""
    # Core frequency of each model id (0 for ids outside the core list and for
    # id 0), so most pairs are rejected without touching their probability.
    id_freq = [freq.get(text, 0) for text in texts]
    if id_freq:
        id_freq[0] = 0
    size = len(id_freq)
    pairs, read = [], 0
    for first, second, prob in bigrams:
        read += 1
        if first >= size or second >= size:
            raise SourceError(f"model: word id {max(first, second)} is beyond the lexicon's {size} words")
        f1, f2 = id_freq[first], id_freq[second]
        if f1 and f2:
            count = pair_count(prob, f1, f2)
            if count:
                pairs.append((texts[first], texts[second], count))
    pairs.sort()
    return pairs, read


def format_pairs(pairs):
    return "".join(f"{a}\t{b}\t{n}\n" for a, b, n in pairs)


HEADER = (
    "# Word pairs from the sunpinyin-data language model lm_sc.t3g (CC BY-SA 3.0,\n"
    "# open-gram: MDBG, Kov Chai, virus huo, Tinyfool), changed: probabilities turned\n"
    "# into counts on the core dictionary's scale by tools/sources/sunpinyin.py.\n"
    "# word, following word, count.\n"
)


def run_tslminfo(lm_path):
    """The model's pairs, streamed from tslminfo; the dump is stopped after them."""
    tool = shutil.which("tslminfo")
    if tool is None:
        raise SourceError(f"tslminfo (Debian package sunpinyin-utils) is not installed; {INSTALL_HINT}")
    process = subprocess.Popen([tool, "-v", "-p", lm_path], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    try:
        yield from iter_bigrams(process.stdout, where=f"tslminfo -v -p {lm_path}")
    finally:
        # The 3-gram level is not needed: end this child rather than read it.
        if process.poll() is None:
            process.kill()
        _, err = process.communicate()
        code = process.returncode
        if code not in (0, -9):
            how = f"died of signal {-code}" if code < 0 else f"exit {code}"
            message = err.decode("utf-8", "replace").strip() or "is it a threaded model file (.t3g)?"
            raise SourceError(f"tslminfo failed on {lm_path} ({how}): {message}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--words", required=True, help="core words.txt (word, frequency, tags)")
    parser.add_argument("--out", required=True, help="bigrams.txt to write")
    parser.add_argument("--lm", default=DEFAULT_LM, help="threaded language model (lm_sc.t3g)")
    parser.add_argument("--lexicon", default=DEFAULT_LEXICON, help="pinyin lexicon holding the word texts")
    args = parser.parse_args(argv)
    started = time.time()
    try:
        for path, package in ((args.lm, "sunpinyin-data"), (args.lexicon, "sunpinyin-data")):
            if not os.path.exists(path):
                raise SourceError(f"{path} is missing (Debian package {package}); {INSTALL_HINT}")
        with open(args.words, encoding="utf-8") as f:
            freq = read_core_words(f, where=args.words)
        with open(args.lexicon, "rb") as f:
            texts = decode_lexicon(f.read(), where=args.lexicon)
        pairs, read = convert(run_tslminfo(args.lm), texts, freq)
    except (SourceError, OSError, UnicodeDecodeError) as error:
        print(f"sunpinyin.py: {error}", file=sys.stderr)
        return 1
    with open(args.out, "w", encoding="utf-8", newline="\n") as out:
        out.write(HEADER)
        out.write(format_pairs(pairs))
    print(f"sunpinyin.py: {read} pairs read, {len(pairs)} kept, {time.time() - started:.1f}s",
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
