#!/usr/bin/env python3
"""Measures word segmentation against a hand-segmented text.

    tavro-eval score GOLD TEST [--words WORDLIST]
    tavro-eval conllu FILE --raw OUT_RAW --gold OUT_GOLD
    tavro-eval run-jieba RAW OUT [--no-hmm]
    tavro-eval run-tavro RAW OUT [--tavro PATH] [-d DIR]
    tavro-eval run-friso RAW OUT [--ini FILE]
    tavro-eval names GOLD [--tavro PATH] [-d DIR] [--show]
    tavro-eval english GOLD [--tavro PATH] [-d DIR] [--show] [--errors N]
    tavro-eval tag-sum REPORT... [--errors N]
    tavro-eval texts SOURCE OUT_DIR
    tavro-eval pick DIR --count N --seed S [--min-chars N] [--max-chars N] [--hanzi F]
    tavro-eval keywords DIR --ids FILE [--lib PATH] [-d DIR] [--out FILE]
    tavro-eval newwords-draw SOURCES TEXTS_DIR --count N --seed S [-d DIR]
    tavro-eval newwords-data SOURCES WORDS OUT_DIR [--builder PATH]
    tavro-eval newwords TEXTS_DIR WORDS -d DIR [--top N] [--judged FILE] [--list FILE]
    tavro-eval fingerprint DIR --seed S [--trials N] [--unrelated N] [--rate P] [--unrelated-lines DIR]
                                    [--min-line N]

Files are UTF-8, one sentence per line. A segmented file separates words by
spaces; a raw file has the sentences unsegmented.

score counts a test word as correct when the gold line has a word over
exactly the same characters (words are compared as character spans of the
line's text, so one wrong boundary costs the words on both sides). It prints
precision (correct / test words), recall (correct / gold words) and F1; with
--words, also the out-of-vocabulary rate and the recall of gold words that
are not in WORDLIST (OOV recall) and of those that are (IV recall). WORDLIST
holds one word per line; only the first field counts, so a dictionary with
frequencies and tags serves as it is. GOLD and TEST must have the same number
of lines and, spaces aside, the same text on each line; else the first line
that differs is named.

conllu turns a CoNLL-U file into a raw file (each sentence's forms joined,
with a space after a form unless its MISC column says SpaceAfter=No)
and a gold file (the forms joined by spaces). Multi-word token ranges ("1-2")
and empty nodes ("1.1") are skipped; blanks inside a form are dropped, since
a word of the gold file cannot hold one.

run-jieba segments RAW with the jieba package (Debian's python3-jieba), in
its default mode, with or without its HMM for unknown words. run-tavro runs
the tavro command-line tool on RAW (text output without tags) and keeps its
words. run-friso runs Debian's friso command (its shipped settings) on RAW.
friso does not give back every line's text as it was: it lower-cases Latin
letters, drops some quotation marks and now and then repeats digits. Its
boundaries are therefore laid onto the raw line by aligning the two texts
character by character; a raw character that friso dropped becomes a
one-character word, and the number of lines so repaired is reported.

names measures person-name recognition. GOLD holds sentences with every
person name marked as [[name]]; the markers are removed, the tavro tool
tags the text, and every word it tags as a person name (a tag starting with
"nr") counts as a found name. Precision, recall and F1 count names whose
characters match exactly; --show lists the misses and the false alarms.

english measures English part-of-speech tagging. GOLD holds one sentence a
line as "word/TAG word/TAG ...", tokenised in Penn Treebank style and tagged
with Penn Treebank tags (tests/data/english/README.md). Each sentence's
tokens, joined by single spaces, go to the tavro tool; its words are laid on
the gold tokens by character offsets. "same span" counts the gold tokens
that the tool cut exactly as the gold did; a token is right at the fine level
when its span matches and the tool's tag is the same Penn tag, and at the
coarse level when its span matches and the two tags fall in the same group
(PENN_GROUPS). A tool tag that is not a Penn tag is read through OUR_GROUPS,
our own tags whose meaning names one group; any other tag is wrong at both
levels. The N (default 15) most frequent coarse confusions follow; --show
lists every token that is wrong at the coarse level.

tag-sum adds up reports of tavro-tag-eval (say, one per fold of a
cross-validation, each run with --errors large enough to list every
confusion): the UPOS and group accuracies from their right and total counts,
and the N (default 15) most frequent group confusions over all reports.

The text-analysis commands (their logic is in tavro_analysis.py) call
build/libTAVRO.so (or --lib PATH) through ctypes with UTF-8 text, on the Data
folder of -d DIR (default build). texts extracts the running text of an
openly licensed Debian package (SOURCE: debian-reference or
libreoffice-help) into OUT_DIR/ID.txt, one file per page. pick draws ids
with a fixed seed among the texts of a length and a share of Chinese
characters. keywords puts our top 10 keywords of each chosen text beside
jieba's extract_tags top 10, with their overlap, as a Markdown table.
newwords-draw draws the words to remove from the Data sources SOURCES
(build/data-sources): Chinese words of two or more characters of a content
class that the intact library cuts out at least 3 times in the texts.
newwords-data copies SOURCES without them and builds OUT_DIR/Data.
newwords feeds the texts to the batch new-word functions of the library on
that Data and reports the recall of the removed words in the first --top
new words and the precision of the first 50 (a removed word is right;
others need a hand judgement in --judged). fingerprint checks that a text
keeps its print on a second call and after whitespace and punctuation
changes, and counts collisions among unrelated texts.

Exit status: 0 done, 1 bad input or a failed segmenter, 2 bad arguments.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import tavro_analysis as ta  # noqa: E402

HERE = os.path.dirname(os.path.realpath(__file__))
REPO = os.path.dirname(HERE)

# Where Debian installs python3-jieba; another Python on the PATH does not
# look there by itself.
DEBIAN_PACKAGES = "/usr/lib/python3/dist-packages"


class EvalError(Exception):
    """Bad input or a failed step: reported as one line, exit status 1."""


def read_lines(path):
    try:
        with open(path, encoding="utf-8", newline="") as f:
            text = f.read()
    except OSError as e:
        raise EvalError("cannot read %s: %s" % (path, e.strerror or e))
    except UnicodeDecodeError as e:
        line = text_line_of(path, e.start)
        raise EvalError("%s: line %d is not UTF-8" % (path, line))
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [line[:-1] if line.endswith("\r") else line for line in lines]


def text_line_of(path, offset):
    with open(path, "rb") as f:
        return f.read(offset).count(b"\n") + 1


def write_lines(path, lines):
    try:
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            for line in lines:
                f.write(line)
                f.write("\n")
    except OSError as e:
        raise EvalError("cannot write %s: %s" % (path, e.strerror or e))


def spans(words):
    """The (start, end) character span of each word, in order."""
    result = []
    start = 0
    for word in words:
        end = start + len(word)
        result.append((start, end))
        start = end
    return result


def shorten(text, limit=40):
    return text if len(text) <= limit else text[:limit] + "..."


class Score:
    def __init__(self):
        self.lines = 0
        self.gold = 0
        self.test = 0
        self.correct = 0
        self.oov = 0
        self.oov_correct = 0
        self.iv_correct = 0

    @staticmethod
    def ratio(a, b):
        return a / b if b else 0.0

    @property
    def precision(self):
        return self.ratio(self.correct, self.test)

    @property
    def recall(self):
        return self.ratio(self.correct, self.gold)

    @property
    def f1(self):
        p, r = self.precision, self.recall
        return 2 * p * r / (p + r) if p + r else 0.0


def score(gold_lines, test_lines, words=None, gold_name="GOLD", test_name="TEST"):
    if len(gold_lines) != len(test_lines):
        raise EvalError("%s has %d lines but %s has %d" % (
            gold_name, len(gold_lines), test_name, len(test_lines)))
    result = Score()
    for number, (gold_line, test_line) in enumerate(zip(gold_lines, test_lines), 1):
        gold = gold_line.split()
        test = test_line.split()
        gold_text, test_text = "".join(gold), "".join(test)
        if gold_text != test_text:
            at = next((i for i, (a, b) in enumerate(zip(gold_text, test_text)) if a != b),
                      min(len(gold_text), len(test_text)))
            raise EvalError("line %d: the texts differ from character %d: %s has '%s', %s has '%s'" % (
                number, at + 1, gold_name, shorten(gold_text[at:]), test_name,
                shorten(test_text[at:])))
        result.lines += 1
        result.gold += len(gold)
        result.test += len(test)
        test_spans = set(spans(test))
        for word, span in zip(gold, spans(gold)):
            hit = span in test_spans
            result.correct += hit
            if words is not None:
                if word in words:
                    result.iv_correct += hit
                else:
                    result.oov += 1
                    result.oov_correct += hit
    return result


def read_word_list(path):
    words = set()
    for line in read_lines(path):
        fields = line.split()
        if fields:
            words.add(fields[0])
    return words


def report(result, with_words):
    rows = [("lines", "%d" % result.lines),
            ("gold words", "%d" % result.gold),
            ("test words", "%d" % result.test),
            ("correct words", "%d" % result.correct),
            ("precision", "%.4f" % result.precision),
            ("recall", "%.4f" % result.recall),
            ("F1", "%.4f" % result.f1)]
    if with_words:
        rows += [("OOV words", "%d" % result.oov),
                 ("OOV rate", "%.4f" % Score.ratio(result.oov, result.gold)),
                 ("OOV recall", "%.4f" % Score.ratio(result.oov_correct, result.oov)),
                 ("IV recall", "%.4f" % Score.ratio(result.iv_correct, result.gold - result.oov))]
    return "".join("%-14s %s\n" % row for row in rows)


def conllu_sentences(path):
    """The forms of each sentence of a CoNLL-U file, each with whether a
    space follows it in the running text (no SpaceAfter=No in its MISC)."""
    sentences = []
    forms = []
    for number, line in enumerate(read_lines(path), 1):
        if not line.strip():
            if forms:
                sentences.append(forms)
            forms = []
            continue
        if line.startswith("#"):
            continue
        columns = line.split("\t")
        if len(columns) < 2:
            raise EvalError("%s: line %d is not a CoNLL-U token line" % (path, number))
        if "-" in columns[0] or "." in columns[0]:
            continue
        if not columns[0].isdigit():
            raise EvalError("%s: line %d: bad token id '%s'" % (path, number, columns[0]))
        form = "".join(columns[1].split())
        if form:
            spaced = len(columns) < 10 or "SpaceAfter=No" not in columns[9].split("|")
            forms.append((form, spaced))
    if forms:
        sentences.append(forms)
    return sentences


def raw_text(forms):
    """The running text of a sentence: its forms, with a space where the
    treebank had one (as between the words of an English title)."""
    text = "".join(form + (" " if spaced else "") for form, spaced in forms[:-1])
    return text + forms[-1][0] if forms else text


def load_jieba():
    try:
        import jieba
    except ImportError:
        if DEBIAN_PACKAGES in sys.path or not os.path.isdir(os.path.join(DEBIAN_PACKAGES, "jieba")):
            raise EvalError("the jieba package is missing: apt-get install python3-jieba")
        sys.path.append(DEBIAN_PACKAGES)
        import jieba
    import logging
    jieba.setLogLevel(logging.WARNING)
    return jieba


def run_jieba(raw_lines, hmm=True):
    jieba = load_jieba()
    return [" ".join(w for w in jieba.cut(line, HMM=hmm) if w.strip()) for line in raw_lines]


FRISO_INI = "/etc/friso/friso.ini"


def project_words(raw, words):
    """friso's word boundaries laid onto the raw text: each raw character
    takes the word of the output character it aligns with; characters the
    output lacks become words of their own."""
    import difflib
    produced = "".join(words)
    owner = []
    for index, word in enumerate(words):
        owner.extend([index] * len(word))
    matcher = difflib.SequenceMatcher(None, raw.lower(), produced.lower(), autojunk=False)
    of_raw = [None] * len(raw)
    for block in matcher.get_matching_blocks():
        for k in range(block.size):
            of_raw[block.a + k] = owner[block.b + k]
    out = []
    for i, char in enumerate(raw):
        if char.isspace():
            continue
        if out and of_raw[i] is not None and of_raw[i] == of_raw[i - 1] and not raw[i - 1].isspace():
            out[-1] += char
        else:
            out.append(char)
    return out


def run_friso(raw_lines, ini=FRISO_INI):
    friso = shutil.which("friso")
    if not friso:
        raise EvalError("the friso command is missing: apt-get install friso")
    if not os.path.isfile(ini):
        raise EvalError("no friso settings at %s: apt-get install friso-dict" % ini)
    # friso reads one sentence per line until "quit" and prints each result
    # on the line after its "分词结果:" prompt.
    lines = list(raw_lines)
    feed = "".join((line if line.strip() else "-") + "\n" for line in lines) + "quit\n"
    done = subprocess.run([friso, "-init", ini], input=feed.encode("utf-8"),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    results = []
    taking = False
    for line in done.stdout.decode("utf-8", "replace").split("\n"):
        if taking:
            results.append(line.split())
            taking = False
        elif line.endswith("分词结果:"):
            taking = True
    if len(results) != len(lines):
        raise EvalError("friso gave %d results for %d lines" % (len(results), len(lines)))
    out = []
    repaired = 0
    for raw, words in zip(lines, results):
        if not raw.strip():
            out.append("")
            continue
        if "".join(words) == "".join(raw.split()):
            out.append(" ".join(words))
        else:
            repaired += 1
            out.append(" ".join(project_words(raw, words)))
    sys.stderr.write("friso changed the text of %d of %d lines; its boundaries were laid onto "
                     "the raw text there\n" % (repaired, len(lines)))
    return out


NAME_OPEN, NAME_CLOSE = "[[", "]]"


def marked_names(line, number=0):
    """(raw text, set of (start, end) character spans of the marked names)."""
    raw = []
    spans = set()
    pos = 0
    length = 0
    while pos < len(line):
        if line.startswith(NAME_OPEN, pos):
            end = line.find(NAME_CLOSE, pos + 2)
            name = line[pos + 2:end] if end >= 0 else ""
            if end < 0 or not name or NAME_OPEN in name:
                raise EvalError("line %d: a [[ without its ]] or with nothing inside" % number)
            spans.add((length, length + len(name)))
            raw.append(name)
            length += len(name)
            pos = end + 2
        else:
            raw.append(line[pos])
            length += 1
            pos += 1
    return "".join(raw), spans


def tavro_name_spans(raw_lines, tavro=None, data_dir=None):
    """The character spans of the words tavro tags as person names, per line."""
    return [{span for span, tag in words.items() if tag.startswith("nr")}
            for words in tavro_tagged_words(raw_lines, tavro, data_dir)]


def score_names(gold_spans, found_spans):
    result = Score()
    result.gold = sum(len(g) for g in gold_spans)
    result.test = sum(len(f) for f in found_spans)
    result.correct = sum(len(g & f) for g, f in zip(gold_spans, found_spans))
    return result


def find_tavro(path=None):
    if path:
        if not os.access(path, os.X_OK) or os.path.isdir(path):
            raise EvalError("no tavro executable at %s" % path)
        return path
    built = os.path.join(REPO, "build", "tools", "tavro")
    if os.access(built, os.X_OK):
        return built
    found = shutil.which("tavro")
    if found:
        return found
    raise EvalError("no tavro executable: build it (cmake --build build) or give --tavro PATH")


def tavro_output(arguments, tavro=None, data_dir=None):
    """What the tavro tool writes for the arguments, as text."""
    command = [find_tavro(tavro)]
    if data_dir:
        command += ["-d", data_dir]
    command += arguments
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as e:
        raise EvalError("cannot run %s: %s" % (command[0], e.strerror or e))
    if done.returncode != 0:
        message = done.stderr.decode("utf-8", "replace").strip()
        raise EvalError("tavro failed (exit %d): %s" % (done.returncode, message))
    try:
        return done.stdout.decode("utf-8")
    except UnicodeDecodeError:
        raise EvalError("tavro's output is not UTF-8")


def run_tavro(raw_path, tavro=None, data_dir=None):
    text = tavro_output(["--format", "text", raw_path], tavro, data_dir)
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [" ".join(line.split()) for line in lines]


# The 45 Penn Treebank tags and the coarse groups the English scores use.
# TO is one tag for both the infinitive marker and the preposition, so it is
# kept whole, in PART; IN (prepositions and subordinating conjunctions) is
# ADP. $ and # are symbols, with SYM. The bracket spellings -LRB- and -RRB-
# of the parsed treebank are read as ( and ).
PENN_GROUPS = {}
for _group, _tags in [
        ("NOUN", "NN NNS NNP NNPS"),
        ("VERB", "VB VBD VBG VBN VBP VBZ MD"),
        ("ADJ", "JJ JJR JJS"),
        ("ADV", "RB RBR RBS WRB"),
        ("PRON", "PRP PRP$ WP WP$ EX"),
        ("DET", "DT PDT WDT"),
        ("ADP", "IN"),
        ("NUM", "CD"),
        ("CONJ", "CC"),
        ("PART", "POS RP TO"),
        ("PUNCT", ". , : ( ) `` ''"),
        ("X", "FW SYM LS UH $ #")]:
    for _tag in _tags.split():
        PENN_GROUPS[_tag] = _group
PENN_ALIASES = {"-LRB-": "(", "-RRB-": ")"}

# Our own tags (docs/TAGSET.md, data/english-closed.txt) whose meaning falls
# in one group. In English text r is a pronoun other than a personal one
# (who, what), u a particle (to, possessive 's) and cs a subordinating
# conjunction (if, because), which the Penn tags put with the prepositions
# (IN). The rest have none and count as wrong: the letter-string tags (nx,
# x, xs, ...) and every Chinese-only tag.
OUR_GROUPS = {
    "n": "NOUN", "nr": "NOUN", "nrf": "NOUN", "ns": "NOUN", "nt": "NOUN", "nz": "NOUN",
    "v": "VERB", "vi": "VERB", "va": "VERB",
    "a": "ADJ", "d": "ADV", "p": "ADP", "c": "CONJ", "cs": "ADP", "m": "NUM",
    "r": "PRON", "rr": "PRON", "rz": "DET", "u": "PART",
    "e": "X", "w": "PUNCT",
}


def penn_tag(tag):
    """The Penn tag a tag text names, or None."""
    tag = PENN_ALIASES.get(tag, tag)
    return tag if tag in PENN_GROUPS else None


def tag_group(tag):
    """The coarse group of a tag text: a Penn tag's, else one of ours, else None."""
    penn = penn_tag(tag)
    return PENN_GROUPS[penn] if penn else OUR_GROUPS.get(tag)


def read_tagged(lines, name="GOLD"):
    """[(line number, tokens, Penn tags)] of the non-blank lines of a tagged file."""
    sentences = []
    for number, line in enumerate(lines, 1):
        items = line.split()
        if not items:
            continue
        tokens, tags = [], []
        for item in items:
            word, slash, tag = item.rpartition("/")
            if not slash or not word:
                raise EvalError("%s: line %d: '%s' is not word/TAG" % (name, number, shorten(item)))
            if penn_tag(tag) is None:
                raise EvalError("%s: line %d: '%s' is not a Penn Treebank tag" % (name, number, tag))
            tokens.append(word)
            tags.append(penn_tag(tag))
        sentences.append((number, tokens, tags))
    return sentences


def token_spans(tokens):
    """Character spans of tokens joined by single spaces."""
    result = []
    start = 0
    for token in tokens:
        result.append((start, start + len(token)))
        start += len(token) + 1
    return result


def tavro_tagged_words(raw_lines, tavro=None, data_dir=None):
    """{(start, end): tag} of the tool's words on each line, spans in characters."""
    import json
    import tempfile
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt", delete=False) as f:
        f.write("".join(line + "\n" for line in raw_lines))
        path = f.name
    try:
        output = tavro_output(["--tags", "--format", "json", path], tavro, data_dir)
    finally:
        os.unlink(path)
    found = [{} for _ in raw_lines]
    encoded = [line.encode("utf-8") for line in raw_lines]
    for text in output.splitlines():
        word = json.loads(text)
        number = word["line"] - 1
        if not 0 <= number < len(raw_lines) or not word["word"].strip():
            continue
        start = len(encoded[number][:word["start"]].decode("utf-8", "replace"))
        found[number][(start, start + len(word["word"]))] = word["tag"]
    return found


class TagScore:
    def __init__(self):
        self.sentences = 0
        self.tokens = 0
        self.same_span = 0
        self.fine = 0
        self.coarse = 0
        self.confusions = Counter()   # "GOLD -> GROUP/tag" over tokens with the same span
        self.wrong = []               # (line, token, gold tag, tool tag or None)


def score_tagging(gold, found):
    """gold: [(line number, tokens, tags)]; found: [{span: tool tag}] of the
    same sentences."""
    result = TagScore()
    for (number, tokens, tags), words in zip(gold, found):
        result.sentences += 1
        for token, tag, span in zip(tokens, tags, token_spans(tokens)):
            result.tokens += 1
            theirs = words.get(span)
            if theirs is None:
                result.wrong.append((number, token, tag, None))
                continue
            result.same_span += 1
            group = tag_group(theirs)
            result.fine += penn_tag(theirs) == tag
            if group == PENN_GROUPS[tag]:
                result.coarse += 1
            else:
                result.confusions["%s -> %s/%s" % (PENN_GROUPS[tag], group or "none", theirs)] += 1
                result.wrong.append((number, token, tag, theirs))
    return result


def english_report(result, errors=15):
    def row(name, count):
        return "%-16s %.4f  %d of %d\n" % (name, Score.ratio(count, result.tokens), count, result.tokens)
    text = "sentences        %d\ntokens           %d\n" % (result.sentences, result.tokens)
    text += row("same span", result.same_span) + row("fine accuracy", result.fine)
    text += row("coarse accuracy", result.coarse)
    top = sorted(result.confusions.items(), key=lambda item: (-item[1], item[0]))[:max(errors, 0)]
    if top:
        text += "most frequent coarse errors on the same span (gold group -> tool group/tag):\n"
        text += "".join("  %-28s %d\n" % item for item in top)
    return text


def sum_tag_reports(texts):
    """(tokens, UPOS right, group right, Counter of confusions) over the
    texts of tavro-tag-eval reports."""
    tokens = upos = group = 0
    confusions = Counter()
    for text in texts:
        seen = 0
        for line in text.splitlines():
            fields = line.split()
            # "UPOS accuracy 0.6878 8710 of 12663", "group accuracy ..."
            if len(fields) == 6 and fields[1] == "accuracy" and fields[4] == "of":
                right, total = int(fields[3]), int(fields[5])
                if fields[0] == "UPOS":
                    upos += right
                    tokens += total
                    seen += 1
                elif fields[0] == "group":
                    group += right
                    seen += 1
            elif len(fields) in (4, 5) and fields[1] == "->" and fields[-1].isdigit():
                confusions[" ".join(fields[:-1])] += int(fields[-1])
        if seen != 2:
            raise EvalError("not a tavro-tag-eval report with counts (an older tavro-tag-eval?)")
    return tokens, upos, group, confusions


def parse_args(argv):
    parser = argparse.ArgumentParser(
        prog="tavro-eval", description="Measures word segmentation against a gold standard.")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")
    commands.required = True

    p = commands.add_parser("score", help="precision, recall, F1 and OOV recall of TEST against GOLD")
    p.add_argument("gold", metavar="GOLD", help="gold segmentation, words separated by spaces")
    p.add_argument("test", metavar="TEST", help="segmentation to score, same lines as GOLD")
    p.add_argument("--words", metavar="WORDLIST",
                   help="known words, one per line (first field); gold words not in it are OOV")

    p = commands.add_parser("conllu", help="raw and gold files from a CoNLL-U treebank")
    p.add_argument("file", metavar="FILE")
    p.add_argument("--raw", metavar="OUT_RAW", required=True)
    p.add_argument("--gold", metavar="OUT_GOLD", required=True)

    p = commands.add_parser("run-jieba", help="segment RAW with jieba (default mode)")
    p.add_argument("raw", metavar="RAW")
    p.add_argument("out", metavar="OUT")
    p.add_argument("--no-hmm", action="store_true", help="without jieba's HMM for unknown words")

    p = commands.add_parser("run-friso", help="segment RAW with Debian's friso command")
    p.add_argument("raw", metavar="RAW")
    p.add_argument("out", metavar="OUT")
    p.add_argument("--ini", metavar="FILE", default=FRISO_INI, help="friso's settings file")

    p = commands.add_parser("names", help="person-name precision and recall of the tavro tool")
    p.add_argument("gold", metavar="GOLD", help="sentences with person names marked [[like this]]")
    p.add_argument("--tavro", metavar="PATH", help="the tavro executable")
    p.add_argument("-d", metavar="DIR", dest="data_dir", help="folder holding the Data directory")
    p.add_argument("--show", action="store_true", help="list missed and wrongly found names")

    p = commands.add_parser("english", help="English part-of-speech accuracy of the tavro tool")
    p.add_argument("gold", metavar="GOLD", help="sentences as word/TAG tokens with Penn Treebank tags")
    p.add_argument("--tavro", metavar="PATH", help="the tavro executable")
    p.add_argument("-d", metavar="DIR", dest="data_dir", help="folder holding the Data directory")
    p.add_argument("--show", action="store_true", help="list every token wrong at the coarse level")
    p.add_argument("--errors", metavar="N", type=int, default=15, help="confusions to list")

    p = commands.add_parser("tag-sum", help="accuracies and confusions over tavro-tag-eval reports")
    p.add_argument("reports", metavar="REPORT", nargs="+")
    p.add_argument("--errors", metavar="N", type=int, default=15, help="confusions to list")

    p = commands.add_parser("run-tavro", help="segment RAW with the tavro command-line tool")
    p.add_argument("raw", metavar="RAW")
    p.add_argument("out", metavar="OUT")
    p.add_argument("--tavro", metavar="PATH",
                   help="the tavro executable (default: build/tools/tavro, else tavro on the PATH)")
    p.add_argument("-d", metavar="DIR", dest="data_dir", help="folder holding the Data directory")

    p = commands.add_parser("texts", help="extract the texts of an openly licensed Debian package")
    p.add_argument("source", metavar="SOURCE", choices=sorted(ta.SOURCES))
    p.add_argument("out", metavar="OUT_DIR")

    p = commands.add_parser("pick", help="a seeded draw of text ids from a folder of texts")
    p.add_argument("dir", metavar="DIR")
    p.add_argument("--count", type=int, required=True)
    p.add_argument("--seed", type=int, required=True)
    p.add_argument("--min-chars", type=int, default=0)
    p.add_argument("--max-chars", type=int)
    p.add_argument("--hanzi", type=float, default=0.0, help="least share of Chinese characters")

    def library_options(p):
        p.add_argument("--lib", metavar="PATH", help="libTAVRO.so (default: build/libTAVRO.so)")
        p.add_argument("-d", metavar="DIR", dest="data_dir", default=os.path.join(REPO, "build"),
                       help="folder holding the Data directory (default: build)")

    p = commands.add_parser("keywords", help="our keywords beside jieba's extract_tags")
    p.add_argument("dir", metavar="DIR")
    p.add_argument("--ids", metavar="FILE", required=True, help="text ids, one per line")
    p.add_argument("--source", default="", help="what the texts are, for the table's note")
    p.add_argument("--out", metavar="FILE", help="write the table here (default: standard output)")
    library_options(p)

    p = commands.add_parser("newwords-draw", help="draw the words to remove from the Data sources")
    p.add_argument("sources", metavar="SOURCES")
    p.add_argument("texts", metavar="TEXTS_DIR")
    p.add_argument("--count", type=int, default=200)
    p.add_argument("--seed", type=int, required=True)
    p.add_argument("--min-count", type=int, default=3)
    p.add_argument("--tavro", metavar="PATH", help="the tavro executable")
    p.add_argument("-d", metavar="DIR", dest="data_dir", help="folder holding the intact Data")

    p = commands.add_parser("newwords-data", help="build a Data without the given words")
    p.add_argument("sources", metavar="SOURCES")
    p.add_argument("words", metavar="WORDS")
    p.add_argument("out", metavar="OUT_DIR")
    p.add_argument("--builder", metavar="PATH", help="tavro-build-data")

    p = commands.add_parser("newwords", help="recall and precision of the batch new words")
    p.add_argument("texts", metavar="TEXTS_DIR")
    p.add_argument("words", metavar="WORDS", help="the removed words, one per line")
    p.add_argument("--top", type=int, default=200)
    p.add_argument("--precision-top", type=int, default=50)
    p.add_argument("--judged", metavar="FILE", help="hand judgements: word<TAB>y|n")
    p.add_argument("--list", metavar="FILE", help="write the ranked new words here")
    library_options(p)

    p = commands.add_parser("fingerprint", help="stability and collisions of text fingerprints")
    p.add_argument("dir", metavar="DIR")
    p.add_argument("--seed", type=int, required=True)
    p.add_argument("--trials", type=int, default=100)
    p.add_argument("--unrelated", type=int, default=1000)
    p.add_argument("--unrelated-lines", metavar="DIR",
                   help="draw the unrelated texts among the paragraphs (lines) of the texts "
                        "in DIR instead of among the texts of DIR")
    p.add_argument("--rate", type=float, default=0.3,
                   help="chance of a change at each blank and mark (default 0.3)")
    p.add_argument("--min-line", type=int, default=80,
                   help="least characters of an unrelated text (default 80)")
    library_options(p)
    return parser.parse_args(argv)


def run_analysis(args):
    """The text-analysis commands; True when args.command was one of them."""
    out = sys.stdout
    if args.command == "texts":
        out.write("%d texts\n" % ta.write_texts(args.source, args.out))
    elif args.command == "pick":
        ids = ta.pick(ta.read_texts(args.dir), args.count, args.seed, args.min_chars,
                      args.max_chars, args.hanzi)
        out.write("".join(i + "\n" for i in ids))
    elif args.command == "keywords":
        texts = ta.read_texts(args.dir, ta.read_ids(args.ids))
        lib = ta.Library(args.data_dir, args.lib)
        ours = [[w for w, _, _ in lib.keywords(text, 10)] for _, text in texts]
        theirs = ta.jieba_keywords([text for _, text in texts])
        table = ta.keyword_table(ta.compare_keywords(texts, ours, theirs), args.source or args.dir)
        if args.out:
            with open(args.out, "w", encoding="utf-8") as f:
                f.write(table)
            out.write(table.rstrip("\n").rsplit("\n", 1)[-1] + "\n")
        else:
            out.write(table)
    elif args.command == "newwords-draw":
        entries = ta.read_word_file(os.path.join(args.sources, "words.txt"))
        stop = set(read_lines(os.path.join(args.sources, "stopwords.txt")))
        candidates = ta.qualifying_words(entries, stop)
        lines = [line for _, text in ta.read_texts(args.texts) for line in text.split("\n")]
        with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt", delete=False) as f:
            f.write("".join(line + "\n" for line in lines))
        try:
            segmented = run_tavro(f.name, args.tavro, args.data_dir)
        finally:
            os.unlink(f.name)
        counts = ta.word_counts(segmented)
        words = ta.draw_words(candidates, counts, args.count, args.seed, args.min_count)
        qualifying = sum(1 for w in set(candidates) if counts.get(w, 0) >= args.min_count)
        sys.stderr.write("%d candidate words, %d occur at least %d times, %d drawn\n" % (
            len(set(candidates)), qualifying, args.min_count, len(words)))
        out.write("".join(w + "\n" for w in words))
    elif args.command == "newwords-data":
        words = ta.read_ids(args.words)
        data = os.path.join(args.out, "Data")
        sources = os.path.join(args.out, "sources")
        dropped = ta.remove_words(args.sources, sources, words)
        ta.build_data(sources, data, args.builder)
        out.write("removed %d words; lines dropped: %s; Data in %s\n" % (
            len(set(words)), ", ".join("%s %d" % kv for kv in sorted(dropped.items())), data))
    elif args.command == "newwords":
        removed = ta.read_ids(args.words)
        texts = [text for _, text in ta.read_texts(args.texts)]
        lib = ta.Library(args.data_dir, args.lib)
        found = lib.batch_new_words(texts, weights=True)
        judged = ta.read_judged(args.judged) if args.judged else None
        result = ta.score_new_words(found, removed, args.top, args.precision_top, judged)
        if args.list:
            write_lines(args.list, ("%s\t%s\t%s" % (w, "removed" if w in set(removed) else "", s)
                                    for w, _, s in found))
        out.write("new words found   %d\n" % result["found"])
        out.write("removed words     %d\n" % len(set(removed)))
        out.write("recall in top %-4d %.3f (%d)\n" % (args.top, result["recall"], len(result["hits"])))
        if result["precision"] is None:
            out.write("precision of top %d: %d unjudged words (give --judged):\n" % (
                args.precision_top, len(result["unjudged"])))
            for word in result["unjudged"]:
                out.write("  %s\n" % word)
        else:
            out.write("precision top %-3d %.3f (%d of %d)\n" % (
                args.precision_top, result["precision"], result["right"], len(result["first"])))
    elif args.command == "fingerprint":
        texts = ta.read_texts(args.dir)
        by_id = dict(texts)
        trial = [by_id[i] for i in ta.pick(texts, args.trials, args.seed, 300, 3000, 0.3)]
        if args.unrelated_lines:
            pool = ta.paragraphs(ta.read_texts(args.unrelated_lines), args.min_line)
        else:
            pool = texts
        pool_by_id = dict(pool)
        ids, passed = ta.pick_unrelated(pool, args.unrelated, args.seed + 1, args.min_line, 0.3)
        unrelated = [pool_by_id[i] for i in ids]
        lib = ta.Library(args.data_dir, args.lib)
        r = ta.fingerprint_checks(lib, trial, unrelated, args.seed, args.rate)
        out.write("same text twice        %d of %d same print\n" % (r["repeat_same"], r["trials"]))
        out.write("changed whitespace/punctuation  %d of %d same print (%d texts changed)\n" % (
            r["changed_same"], r["trials"], r["changed"]))
        for kind, (same, changed) in sorted(r["by_kind"].items()):
            if "+" not in kind:
                out.write("  %-6s changes only     %d of %d same print (%d texts changed)\n" % (
                    kind, same, r["trials"], changed))
        out.write("unrelated texts        %d, %d with print 0 (%d near-duplicates passed over)\n" % (
            r["unrelated"], r["zero"], passed))
        out.write("colliding pairs        %d (chance: %.4f)\n" % (r["colliding_pairs"], r["expected_pairs"]))
        for group in r["collisions"]:
            out.write("  collision: %s\n" % " | ".join(shorten(t.replace("\n", " ")) for t in group))
    else:
        return False
    return True


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        if run_analysis(args):
            pass
        elif args.command == "score":
            words = read_word_list(args.words) if args.words else None
            result = score(read_lines(args.gold), read_lines(args.test), words,
                           args.gold, args.test)
            sys.stdout.write(report(result, words is not None))
        elif args.command == "conllu":
            sentences = conllu_sentences(args.file)
            write_lines(args.raw, (raw_text(forms) for forms in sentences))
            write_lines(args.gold, (" ".join(form for form, _ in forms) for forms in sentences))
            sys.stderr.write("%d sentences, %d words\n" % (
                len(sentences), sum(len(forms) for forms in sentences)))
        elif args.command == "run-jieba":
            write_lines(args.out, run_jieba(read_lines(args.raw), hmm=not args.no_hmm))
        elif args.command == "names":
            marked = [marked_names(line, n) for n, line in enumerate(read_lines(args.gold), 1)]
            raws = [raw for raw, _ in marked]
            gold = [spans for _, spans in marked]
            found = tavro_name_spans(raws, args.tavro, args.data_dir)
            result = score_names(gold, found)
            sys.stdout.write("".join("%-14s %s\n" % row for row in [
                ("lines", len(raws)), ("gold names", result.gold), ("found names", result.test),
                ("correct", result.correct), ("precision", "%.4f" % result.precision),
                ("recall", "%.4f" % result.recall), ("F1", "%.4f" % result.f1)]))
            if args.show:
                for number, (raw, g, f) in enumerate(zip(raws, gold, found), 1):
                    for a, b in sorted(g - f):
                        sys.stdout.write("missed  %d: %s\n" % (number, raw[a:b]))
                    for a, b in sorted(f - g):
                        sys.stdout.write("wrong   %d: %s\n" % (number, raw[a:b]))
        elif args.command == "english":
            gold = read_tagged(read_lines(args.gold), args.gold)
            found = tavro_tagged_words([" ".join(tokens) for _, tokens, _ in gold],
                                       args.tavro, args.data_dir)
            result = score_tagging(gold, found)
            sys.stdout.write(english_report(result, args.errors))
            if args.show:
                for number, token, tag, theirs in result.wrong:
                    sys.stdout.write("%d: %s/%s -> %s\n" % (
                        number, token, tag, theirs if theirs is not None else "(cut differently)"))
        elif args.command == "tag-sum":
            texts = []
            for path in args.reports:
                texts.append("\n".join(read_lines(path)))
            tokens, upos, group, confusions = sum_tag_reports(texts)
            if tokens == 0:
                raise EvalError("no tagged words in the reports")
            sys.stdout.write("tagged words   %d\nUPOS accuracy  %.4f\ngroup accuracy %.4f\n" % (
                tokens, upos / tokens, group / tokens))
            top = sorted(confusions.items(), key=lambda item: (-item[1], item[0]))[:max(args.errors, 0)]
            if top:
                sys.stdout.write("most frequent group errors (gold group -> our group/fine tag):\n")
            for key, count in top:
                sys.stdout.write("  %-28s %d\n" % (key, count))
        elif args.command == "run-friso":
            write_lines(args.out, run_friso(read_lines(args.raw), args.ini))
        elif args.command == "run-tavro":
            raw = read_lines(args.raw)
            out = run_tavro(args.raw, args.tavro, args.data_dir)
            if len(out) != len(raw):
                raise EvalError("tavro wrote %d lines for the %d lines of %s" % (
                    len(out), len(raw), args.raw))
            write_lines(args.out, out)
    except EvalError as e:
        sys.stderr.write("tavro-eval: %s\n" % e)
        return 1
    except ta.AnalysisError as e:
        sys.stderr.write("tavro-eval: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
