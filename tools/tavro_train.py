#!/usr/bin/env python3
"""Builds or adapts Data sources from a user's own segmented corpus.

    tavro-train build CORPUS... --out SOURCES_DIR [--base DATA_SOURCES_DIR]
    tavro-train adapt CORPUS... --base SOURCES_DIR [--weight W] --out SOURCES_DIR
    either with --data OUT_DATA_DIR: then run tavro-build-data on the sources

Corpus formats, detected per file (or forced with --format):
  plain   words separated by spaces, one sentence per line; no tags, unless
          --default-tag gives every word one (in words.txt only: a guessed
          tag says nothing about tag order or names)
  tagged  word/tag tokens separated by spaces; the tag follows the last '/'
          and is one of tagset.txt or mapped by --tag-map (source<TAB>ours)
  conllu  CoNLL-U: form in column 2, UPOS in column 4 (mapped by UPOS_TAGS,
          --tag-map first; in adapt, a word the base has a finer tag of the
          same UPOS tag for takes the base's most frequent such tag, 的 as a
          particle uj rather than u: FineTags), blank line between
          sentences; multi-word ranges ("1-2") and empty nodes ("1.1")
          skipped

Bad input: a line that breaks its format (in CoNLL-U, its whole sentence) is
reported with file and line, skipped and counted; so is a word with a TAB or
space, a leading '#' (the sources would read a comment), a character with
no GBK form, or more than 100 bytes in GBK -- only the word is skipped, and
no pair or transition is counted across it. Non-UTF-8 input and a corpus
without sentences stop the run.

What is counted (one sentence = 始##始 w1 ... wn 末##末):
  words.txt        word frequency and tag:count list; the placeholders of
                   PLACEHOLDERS come first and get a count of 1 (and their
                   usual tag) when the corpus lacks them
  bigrams.txt      adjacent word pairs, the two markers included
  pos-context.txt  tag pairs of tagged sentences, "begin" before the first tag
                   and "end" after the last, plus a "tag count" line per tag
  roles-by-word.txt, role-context.txt
                   person-name roles, from tagged sentences:
                   - an nr word of 2 or 3 Chinese characters is a name and is
                     split into its characters: surname B, then C D (two given
                     characters) or E (one);
                   - the word before a name is K, the word after it L, a word
                     both after one name and before another M;
                   - 始##始 is S, every other word (other nr words included) A.
                   roles-by-word.txt lists the markers and every word that
                   took a role other than A, with all its role counts; a
                   name character the dictionary lacks is added to words.txt
                   with frequency 1 and tag nr, since roles need core words.
                   A corpus that names nobody keeps the base's role files
                   (build --base with complete sources), else every word is A.

build copies the files a corpus cannot give (COPIED_FILES) from --base, else
from the repository's data/; a file found in neither is a warning, and an
error with --data. adapt copies every base file and rewrites the five above.

adapt merges the corpus into existing sources. With B the base total and C
the corpus total (sum of words.txt frequencies, the two sentence markers left
out), every corpus count c (word, tag, pair, transition, role) is scaled by

    f = W * B / C,    scaled(c) = max(1, round(f * c))   for c > 0

and added to the base count of the same item; new words go after the base
words so base word ids do not move. Base words that the corpus segments
differently are turned down: for a base word w of two or more characters,
split(w) counts the places where the corpus has w's text as a run of two or
more adjacent words, together(w) the places where it has w itself; when
split(w) > together(w),

    base(w) = max(1, base(w) - round(f * split(w)))

before the corpus count of w is added, its tag counts scaled in proportion
(--keep-split-words turns this off). Each split occurrence thus takes away
what one occurrence adds, so the corpus's way of cutting wins as fast as its
weight allows. The word pairs of a turned-down word keep the same share
of their counts (a pair with two such words, the product of both shares).

A tagged corpus also decides the tags of base words it never shows. Its
tags may be coarser than the base's or drawn differently (a treebank's
Universal POS tags calling classifiers nouns, say), so before the merge every
base tag is moved onto the corpus's tags by how the corpus tags the words
that both have (tag_readings: each such word counts once, with its corpus
tags' shares; TAG_PRIOR words for the base tag's own reading; readings under
TAG_MIN_SHARE dropped): each base word's tag counts and
the base's tag transitions are shared out by those readings. Base words
of one character take the readings counted over one-character words alone,
where the corpus shows some of that tag: a treebank writes many of them as
suffixes (南京 市), unlike the longer words of the same base tag. Compounds are
still judged by the tags they had (--keep-base-tags turns this and FineTags
off).

In both modes the corpus also decides the Granularity setting of the
Configure.xml written: when it writes numbers and their time units at least
three times, "fine" if it mostly writes them apart (2009 年), else "coarse"
(2009年). Counts above 2^31-1 are written as 2^31-1.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time
from collections import Counter, defaultdict

BEGIN = "始##始"
END = "末##末"
BEGIN_TAG = "begin"
END_TAG = "end"

# Words the library looks up by name; each must be in words.txt. The tag is
# what the word gets when the corpus does not supply it.
PLACEHOLDERS = [
    (BEGIN, BEGIN_TAG), (END, END_TAG),
    ("未##串", "x"), ("未##人", "nr"), ("未##地", "ns"), ("未##团", "nt"),
    ("未##时", "t"), ("未##数", "m"), ("未##专", "nz"),
    ("“", "w"), ("”", "w"), ("‘", "w"), ("’", "w"), ("———", "w"), ("一", "m"),
] + [(c, "w") for c in "。，；：？！％（）｛＋｝［］／＝"]
ATOM_PLACEHOLDERS = {word for word, _ in PLACEHOLDERS if word.startswith("未##")}

UPOS_TAGS = {
    "NOUN": "n", "PROPN": "nz", "VERB": "v", "AUX": "va", "ADJ": "a", "ADV": "d",
    "PRON": "r", "DET": "r", "NUM": "m", "PUNCT": "w", "ADP": "p", "CCONJ": "c",
    "SCONJ": "cs", "PART": "u", "INTJ": "e", "SYM": "x", "X": "x",
}
# Tag sets made before auxiliary verbs and subordinating conjunctions had
# tags of their own take the plain verb and conjunction instead.
UPOS_FALLBACK = {"va": "v", "cs": "c"}

# Source files that a corpus cannot provide; build copies them from the base.
COPIED_FILES = ["Configure.xml", "tagset.txt", "charset.txt", "roles.txt", "names.fsa.txt",
                "stopwords.txt", "english/words.txt", "english/irregular.txt", "english/names.txt"]

NAME_TAG = "nr"
# How the corpus writes a number with its time unit decides the Granularity
# setting of the Data it gives: fine for 2009 年, coarse for 2009年.
TIME_UNITS = ("年", "月", "月份", "日", "号", "时", "点", "分", "秒")
DIGITS = re.compile("[0-9０-９]+")
TIME_WORD = re.compile("[0-9０-９]+(?:%s)" % "|".join(TIME_UNITS))
GRANULARITY_EVIDENCE = 3
MAX_WORD_GBK_BYTES = 100
MAX_COUNT = 2 ** 31 - 1          # the builder reads counts as 32-bit
PROGRESS_EVERY = 100000
SPLIT_MAX_CHARS = 12              # longer base words are not checked for splits
AFFIX_EVIDENCE = 1                # times a character must be seen with a word...
AFFIX_SHARE = 0.5                 # ...and the share of them written apart
TAG_PRIOR = 5                     # corpus words' weight of a base tag's own reading
TAG_MIN_SHARE = 0.05              # smaller readings of a base tag are dropped
# Words tagged at least this often in the corpus get their own tag context
# (word-context.txt). On a 500-sentence treebank, 30 (the 30-odd function
# words of 11 000 tokens) scored best; 25 and 60 within 0.05 points, while
# 300 words each seen less often scored 0.8 points lower.
WORD_CONTEXT_MIN = 30

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_BASE = os.path.join(REPO, "data")   # our own tag set, roles and name automaton
FORMATS = ("plain", "tagged", "conllu")
TAGGED_TOKEN = re.compile(r"^.+/[A-Za-z][A-Za-z0-9_+-]*$")
CONLLU_ID = re.compile(r"^\d+([-.]\d+)?$")


class TrainError(Exception):
    """A problem that stops the run; the message names the file and line."""


class Problems:
    """Counts malformed lines and skipped words, printing the first few."""

    def __init__(self, max_reports=100, stream=None):
        self.max_reports = max_reports
        self.stream = stream if stream is not None else sys.stderr
        self.malformed = 0
        self.skipped_words = 0
        self.messages = []

    def _say(self, message):
        if self.max_reports == 0 or len(self.messages) < self.max_reports:
            self.messages.append(message)
            print("tavro-train: " + message, file=self.stream)
        elif len(self.messages) == self.max_reports:
            self.messages.append("...")
            print("tavro-train: further problems are counted, not printed (--max-reports)",
                  file=self.stream)

    def line(self, where, reason, what="line"):
        self.malformed += 1
        self._say("%s: %s; %s skipped" % (where, reason, what))

    def word(self, where, word, reason):
        self.skipped_words += 1
        self._say("%s: word '%s' %s; word skipped" % (where, word, reason))


# ---------------------------------------------------------------- sources

def source_lines(path):
    """Yields (where, fields) for each record of a TAB-separated source file."""
    for where, text in _decoded_lines(path, progress=False, what="source files"):
        if text and not text.startswith("#"):
            yield where, text.split("\t")


def parse_count(text, where):
    if not text.isdigit():
        raise TrainError("%s: '%s' is not a valid count" % (where, text))
    return int(text)


def parse_tag_counts(text, where):
    counts = {}
    for item in text.split(" "):
        if not item:
            continue
        tag, colon, count = item.rpartition(":")
        if not colon or not tag:
            raise TrainError("%s: expected tag:count, found '%s'" % (where, item))
        counts[tag] = counts.get(tag, 0) + parse_count(count, where)
    return counts


def load_names(path):
    """The tag (or role) names of tagset.txt (roles.txt), in code order."""
    names = []
    for _, fields in source_lines(path):
        names.append(fields[0])
    return names


def load_tag_upos(path):
    """{tag: Universal POS tag} from the third column of tagset.txt."""
    upos = {}
    for _, fields in source_lines(path):
        if len(fields) >= 3:
            upos[fields[0]] = fields[2]
    return upos


def load_tag_map(path, tagset):
    mapping = {}
    for where, fields in source_lines(path):
        if len(fields) != 2 or not fields[0] or not fields[1]:
            raise TrainError("%s: expected source-tag<TAB>our-tag" % where)
        if fields[1] not in tagset:
            raise TrainError("%s: '%s' is not a tag of tagset.txt" % (where, fields[1]))
        mapping[fields[0]] = fields[1]
    return mapping


class Sources:
    """The counted parts of a source folder, in memory."""

    def __init__(self):
        self.words = {}          # word -> [frequency, {tag: count}], in id order
        self.bigrams = Counter()     # (word, word) -> count
        self.pos_pairs = Counter()   # (tag, tag) -> count
        self.pos_freq = Counter()    # tag -> count
        self.role_words = {}         # word -> {role: count}
        self.role_pairs = Counter()
        self.role_freq = Counter()

    def total(self):
        """Sum of word frequencies, the sentence markers left out."""
        return sum(f for w, (f, _) in self.words.items() if w not in (BEGIN, END))

    def add_word(self, word, frequency, tags=None):
        entry = self.words.setdefault(word, [0, {}])
        entry[0] += frequency
        for tag, count in (tags or {}).items():
            entry[1][tag] = entry[1].get(tag, 0) + count


def _read_context(path, pairs, freq):
    explicit = {}
    for where, fields in source_lines(path):
        if len(fields) == 3:
            pairs[(fields[0], fields[1])] += parse_count(fields[2], where)
        elif len(fields) == 2:
            explicit[fields[0]] = parse_count(fields[1], where)
        else:
            raise TrainError("%s: expected tag and count, or tag, tag and count" % where)
    # A tag without its own line is as frequent as its row says.
    for (first, _), count in pairs.items():
        if first not in explicit:
            freq[first] += count
    freq.update(explicit)


def read_sources(folder):
    src = Sources()
    for where, fields in source_lines(os.path.join(folder, "words.txt")):
        if len(fields) not in (2, 3) or not fields[0]:
            raise TrainError("%s: expected word, frequency and optional tag:count list" % where)
        tags = parse_tag_counts(fields[2], where) if len(fields) == 3 else {}
        src.add_word(fields[0], parse_count(fields[1], where), tags)
    for where, fields in source_lines(os.path.join(folder, "bigrams.txt")):
        if len(fields) != 3:
            raise TrainError("%s: expected word, word and count" % where)
        src.bigrams[(fields[0], fields[1])] += parse_count(fields[2], where)
    _read_context(os.path.join(folder, "pos-context.txt"), src.pos_pairs, src.pos_freq)
    roles_path = os.path.join(folder, "roles-by-word.txt")
    if os.path.exists(roles_path):
        for where, fields in source_lines(roles_path):
            if len(fields) != 2:
                raise TrainError("%s: expected word and role:count list" % where)
            roles = src.role_words.setdefault(fields[0], {})
            for role, count in parse_tag_counts(fields[1], where).items():
                roles[role] = roles.get(role, 0) + count
    context_path = os.path.join(folder, "role-context.txt")
    if os.path.exists(context_path):
        _read_context(context_path, src.role_pairs, src.role_freq)
    return src


def _clamp(count):
    return min(count, MAX_COUNT)


def _code_order(names):
    order = {name: i for i, name in enumerate(names)}
    return lambda name: (order.get(name, len(order)), name)


def _write_context(path, header, pairs, freq, names):
    key = _code_order(names)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(header)
        for (a, b), count in sorted(pairs.items(), key=lambda item: (key(item[0][0]), key(item[0][1]))):
            f.write("%s\t%s\t%d\n" % (a, b, _clamp(count)))
        f.write("# How often each was seen.\n")
        for name, count in sorted(freq.items(), key=lambda item: key(item[0])):
            f.write("%s\t%d\n" % (name, _clamp(count)))


def _tag_list(counts, key):
    ordered = sorted(counts.items(), key=lambda item: key(item[0]))
    return " ".join("%s:%d" % (tag, _clamp(count)) for tag, count in ordered if count > 0)


def write_sources(src, folder, tagset, roles, note):
    """Writes the five counted files of src into folder."""
    os.makedirs(folder, exist_ok=True)
    tag_key, role_key = _code_order(tagset), _code_order(roles)
    ids = {word: i for i, word in enumerate(src.words)}
    with open(os.path.join(folder, "words.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("# Core dictionary (%s): word, frequency, tag:count list.\n" % note)
        for word, (frequency, tags) in src.words.items():
            tag_text = _tag_list(tags, tag_key)
            f.write("%s\t%d%s\n" % (word, _clamp(frequency), "\t" + tag_text if tag_text else ""))
    with open(os.path.join(folder, "bigrams.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("# Word, following word, how often they were seen in this order (%s).\n" % note)
        def by_ids(item):
            (a, b), _ = item
            return ids.get(a, len(ids)), ids.get(b, len(ids)), a, b
        for (a, b), count in sorted(src.bigrams.items(), key=by_ids):
            f.write("%s\t%s\t%d\n" % (a, b, _clamp(count)))
    _write_context(os.path.join(folder, "pos-context.txt"),
                   "# Tag pairs seen in this order, with counts (%s).\n" % note,
                   src.pos_pairs, src.pos_freq, tagset)
    with open(os.path.join(folder, "roles-by-word.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("# Core words and the person-name roles they were seen in (%s).\n" % note)
        for word in sorted(src.role_words, key=lambda w: (ids.get(w, len(ids)), w)):
            role_text = _tag_list(src.role_words[word], role_key)
            if role_text:
                f.write("%s\t%s\n" % (word, role_text))
    _write_context(os.path.join(folder, "role-context.txt"),
                   "# Role pairs seen in this order, with counts (%s).\n" % note,
                   src.role_pairs, src.role_freq, roles)


# ---------------------------------------------------------------- corpus

def word_problem(word):
    """Why a word cannot go into the sources, or None."""
    if any(c.isspace() for c in word):
        return "contains a TAB or space"
    if word.startswith("#"):
        return "starts with '#', which the sources read as a comment"
    try:
        gbk = word.encode("gbk")
    except UnicodeEncodeError:
        return "has a character with no GBK form"
    if len(gbk) > MAX_WORD_GBK_BYTES:
        return "is longer than %d bytes in GBK" % MAX_WORD_GBK_BYTES
    return None


def _decoded_lines(path, progress, what="the corpus"):
    """Yields (where, text) for every line; non-UTF-8 stops the run."""
    try:
        f = open(path, "rb")
    except OSError as error:
        raise TrainError("%s: cannot read (%s)" % (path, error.strerror))
    with f:
        for number, raw in enumerate(f, 1):
            where = "%s:%d" % (path, number)
            try:
                text = raw.decode("utf-8")
            except UnicodeDecodeError:
                raise TrainError("%s: not valid UTF-8 (%s must be UTF-8 text)" % (where, what))
            if number == 1 and text.startswith("\ufeff"):
                text = text[1:]
            if progress and number % PROGRESS_EVERY == 0:
                print("tavro-train: %s: %d lines" % (path, number), file=sys.stderr)
            yield where, text.rstrip("\r\n")


def detect_format(path, sample_lines=200):
    """Guesses a corpus file's format from its first lines."""
    tokens = tagged = seen = 0
    try:
        with open(path, "rb") as f:
            for raw in f:
                text = raw.decode("utf-8", "replace").lstrip("\ufeff").rstrip("\r\n")
                if not text.strip():
                    continue
                # CoNLL-U comments come before a sentence's first token line,
                # which decides; in the other formats '#' is just text.
                fields = text.split("\t")
                if len(fields) == 10 and CONLLU_ID.match(fields[0]):
                    return "conllu"
                for token in text.split():
                    tokens += 1
                    tagged += bool(TAGGED_TOKEN.match(token))
                seen += 1
                if seen >= sample_lines:
                    break
    except OSError as error:
        raise TrainError("%s: cannot read (%s)" % (path, error.strerror))
    return "tagged" if tokens and tagged >= 0.9 * tokens else "plain"


class Reader:
    """Turns corpus files into (sentence, tagged) pairs. A sentence is a list
    of (word, tag) items, with None where a word was skipped; tags are ours.
    Untagged sentences carry the default tag (or None), which counts for
    words.txt only: a guessed tag says nothing about tag order or names."""

    def __init__(self, tagset, tag_map=None, problems=None, default_tag=None, progress=True, refine=None):
        """refine: (word, UPOS tag, our tag) -> our tag, for CoNLL-U tokens
        whose UPOS tag --tag-map does not map (see FineTags)."""
        self.tagset = set(tagset)
        self.refine = refine
        self.tag_map = tag_map or {}
        self.problems = problems or Problems()
        self.default_tag = default_tag
        self.progress = progress
        self.lines = 0
        self._good_words = set()   # checked once, not at every occurrence

    def _word(self, where, word, tag):
        if word in self._good_words:
            return (word, tag)
        reason = word_problem(word)
        if reason:
            self.problems.word(where, word, reason)
            return None
        self._good_words.add(word)
        return (word, tag)

    def _our_tag(self, tag):
        if tag in self.tag_map:
            return self.tag_map[tag]
        return tag if tag in self.tagset else None

    def sentences(self, path, fmt):
        if fmt == "conllu":
            yield from self._conllu(path)
            return
        for where, text in _decoded_lines(path, self.progress):
            self.lines += 1
            tokens = text.split()
            if not tokens:
                continue
            if fmt == "plain":
                yield [self._word(where, token, self.default_tag) for token in tokens], False
                continue
            sentence = []
            for token in tokens:
                word, slash, tag = token.rpartition("/")
                if not slash or not word or not tag:
                    self.problems.line(where, "token '%s' is not word/tag" % token)
                    break
                ours = self._our_tag(tag)
                if ours is None:
                    self.problems.line(where, "unknown tag '%s' (not in tagset.txt, no --tag-map entry)"
                                       % tag)
                    break
                sentence.append(self._word(where, word, ours))
            else:
                yield sentence, True

    def _conllu(self, path):
        # A bad token line spoils its whole sentence: dropping just the token
        # would join its neighbours into a pair that was never written.
        sentence, bad = [], False
        for where, text in _decoded_lines(path, self.progress):
            self.lines += 1
            if not text.strip():
                if sentence and not bad:
                    yield sentence, True
                sentence, bad = [], False
                continue
            if text.startswith("#") or bad:
                continue
            fields = text.split("\t")
            if len(fields) != 10 or not CONLLU_ID.match(fields[0]):
                self.problems.line(where, "expected 10 TAB-separated CoNLL-U columns", "sentence")
                bad = True
                continue
            if not fields[0].isdigit():
                continue  # multi-word token range or empty node
            upos = fields[3]
            tag = self.tag_map.get(upos)
            if tag is None and upos in UPOS_TAGS:
                tag = UPOS_TAGS[upos]
                if tag not in self.tagset:
                    tag = UPOS_FALLBACK.get(tag, tag)
                if self.refine is not None and fields[1]:
                    fine = self.refine(fields[1], upos, tag)
                    tag = fine if fine in self.tagset else tag
            if tag is None or tag not in self.tagset:
                self.problems.line(where, "unknown UPOS '%s'" % upos, "sentence")
                bad = True
                continue
            if not fields[1]:
                self.problems.line(where, "empty form", "sentence")
                bad = True
                continue
            sentence.append(self._word(where, fields[1], tag))
        if sentence and not bad:
            yield sentence, True


class FineTags:
    """Our finer tags for a treebank's Universal POS tags, from the base's
    own tags of each word. The treebank says 的 is a particle here and a
    subordinating conjunction there; the base knows 的 as the particle uj,
    and its "particle" uses are that tag, not the u of every particle. Kept
    apart, the tag transitions can tell them: uj follows nouns, while a
    clause before 的 ends in a verb. A word the base has no tag of that
    Universal POS tag for keeps the plain one (UPOS_TAGS)."""

    def __init__(self, base, tag_upos):
        self.words = base.words
        self.tag_upos = tag_upos

    def __call__(self, word, upos, tag):
        entry = self.words.get(word)
        if not entry:
            return tag
        same = [(count, t) for t, count in entry[1].items() if self.tag_upos.get(t) == upos and count > 0]
        # The base's most frequent such tag; on equal counts the first in
        # name order, so the result does not depend on the file's order.
        return min(same, key=lambda item: (-item[0], item[1]))[1] if same else tag


def _is_name(item):
    return (item is not None and item[1] == NAME_TAG and 2 <= len(item[0]) <= 3
            and all("\u4e00" <= c <= "\u9fff" for c in item[0]))


class Counts:
    """Everything counted from the corpus."""

    def __init__(self):
        self.sentences = 0
        self.tokens = 0
        self.words = Counter()
        self.tags = defaultdict(Counter)
        self.pairs = Counter()
        self.pos_pairs = Counter()
        self.pos_freq = Counter()
        self.tagged_sentences = 0
        self.names = 0
        self.roles = defaultdict(Counter)   # word -> roles other than A
        self.role_a = Counter()             # word -> times it was A
        self.role_pairs = Counter()
        self.role_freq = Counter()
        self.name_chars = set()
        self.word_before = Counter()        # (word, tag before it, its tag)
        self.word_after = Counter()         # (word, its tag, tag after it)
        self.time_joined = 0                # 2009年 written as one word
        self.time_split = 0                 # 2009 年 written as two

    def add(self, sentence, tagged=True):
        items = [(BEGIN, BEGIN_TAG)] + sentence + [(END, END_TAG)]
        present = [item for item in items if item is not None]
        self.sentences += 1
        self.tokens += len(present) - 2
        self.words.update(item[0] for item in present)
        for word, tag in present:
            if tag is not None:
                self.tags[word][tag] += 1
        for a, b in zip(items, items[1:] + [None]):
            if a is not None and TIME_WORD.fullmatch(a[0]):
                self.time_joined += 1
            elif a is not None and b is not None and DIGITS.fullmatch(a[0]) and b[0] in TIME_UNITS:
                self.time_split += 1
        # A pair is two words written next to each other: none across a gap.
        self.pairs.update((a[0], b[0]) for a, b in zip(items, items[1:]) if a is not None and b is not None)
        if tagged:
            self._add_tagged(items, present)

    def _add_tagged(self, items, present):
        self.tagged_sentences += 1
        self.pos_pairs.update((a[1], b[1]) for a, b in zip(items, items[1:])
                              if a is not None and b is not None)
        self.pos_freq.update(item[1] for item in present)
        for a, b in zip(items, items[1:]):
            if a is not None and b is not None:
                self.word_before[(b[0], a[1], b[1])] += 1
                self.word_after[(a[0], a[1], b[1])] += 1
        # Roles: names expand into their characters; the words around them
        # get K, L or M.
        names = [_is_name(item) for item in items] + [False]
        sequence = [(BEGIN, "S")]
        for i in range(1, len(items)):
            item = items[i]
            if item is None:
                sequence.append(None)
            elif names[i]:
                self.names += 1
                word = item[0]
                for char, role in zip(word, "BE" if len(word) == 2 else "BCD"):
                    sequence.append((char, role))
                    self.name_chars.add(char)
            else:
                after, before = names[i - 1], names[i + 1]
                role = "M" if after and before else "L" if after else "K" if before else "A"
                sequence.append((item[0], role))
        self.role_pairs.update((a[1], b[1]) for a, b in zip(sequence, sequence[1:])
                               if a is not None and b is not None)
        roles = [item for item in sequence if item is not None]
        self.role_freq.update(role for _, role in roles)
        self.role_a.update(word for word, role in roles if role == "A")
        for word, role in roles:
            if role != "A":
                self.roles[word][role] += 1

    def word_roles(self, word):
        roles = dict(self.roles.get(word, {}))
        if self.role_a[word]:
            roles["A"] = self.role_a[word]
        return roles

    def total(self):
        return sum(c for w, c in self.words.items() if w not in (BEGIN, END))


class SplitWatcher:
    """Counts how often the corpus writes a base word as several words."""

    def __init__(self, base_words, tags=None):
        """tags: base word -> its most frequent tag (compounds are told
        apart by it)."""
        self.tags = tags or {}
        self.candidates = {w for w in base_words if 2 <= len(w) <= SPLIT_MAX_CHARS}
        self.longest = max((len(w) for w in self.candidates), default=0)
        self.split = Counter()
        # Per character: how often the corpus writes a base word of three or
        # more characters made of a base word and that character as one
        # word (joined) or as two (split), with the character last (suffix,
        # as 市 in 北京市) or first (prefix, as 总 in 总面积).
        self.affixes = {kind: (Counter(), Counter()) for kind in ("suffix", "prefix")}
        # Base words of four or more characters made of two base words of
        # two or more (体育用品), by the compound's tag: written as one word,
        # or as the two. A corpus may split noun compounds but keep idioms.
        self.compounds = defaultdict(lambda: [0, 0])

    def observe(self, sentence):
        words = [item[0] if item is not None else None for item in sentence]
        self._observe_affixes(words)
        for i, first in enumerate(words):
            if first is None:
                continue
            text = first
            for j in range(i + 1, len(words)):
                if words[j] is None:
                    break
                text += words[j]
                if len(text) > self.longest:
                    break
                if text in self.candidates:
                    self.split[text] += 1


    def _observe_affixes(self, words):
        known = self.candidates
        suffix_joined, suffix_split = self.affixes["suffix"]
        prefix_joined, prefix_split = self.affixes["prefix"]
        for first, second in zip(words, words[1:] + [None]):
            if first is None:
                continue
            if len(first) >= 3 and first in known:
                if first[:-1] in known:
                    suffix_joined[first[-1]] += 1
                if first[1:] in known:
                    prefix_joined[first[0]] += 1
            if len(first) >= 4 and first in known and self.is_compound(first):
                self.compounds[self.tags.get(first)][0] += 1
            if second is None or len(first) + len(second) < 3 or first + second not in known:
                continue
            if len(first) >= 2 and len(second) >= 2 and len(first + second) >= 4:
                self.compounds[self.tags.get(first + second)][1] += 1
            if len(second) == 1 and len(first) >= 2:
                suffix_split[second] += 1
            elif len(first) == 1 and len(second) >= 2:
                prefix_split[first] += 1

    def is_compound(self, word, known=None):
        known = self.candidates if known is None else known
        return any(word[:i] in known and word[i:] in known for i in range(2, len(word) - 1))

    def compound_shares(self):
        """{tag: share of compounds of that tag the corpus writes apart}
        for the tags seen often enough to tell, and under None the share
        over all tags."""
        shares = {}
        joined_all = sum(joined for joined, _ in self.compounds.values())
        apart_all = sum(apart for _, apart in self.compounds.values())
        for tag, (joined, apart) in list(self.compounds.items()) + [(None, (joined_all, apart_all))]:
            if joined + apart >= AFFIX_EVIDENCE:
                shares[tag] = apart / (joined + apart)
        return shares

    def split_affixes(self):
        """{(kind, char): share written apart} for the characters the corpus
        writes apart from the rest of a word most of the time."""
        found = {}
        for kind, (joined, split) in self.affixes.items():
            for char, apart in split.items():
                seen = apart + joined[char]
                if seen >= AFFIX_EVIDENCE and apart >= AFFIX_SHARE * seen:
                    found[(kind, char)] = apart / seen
        return found


def count_corpus(paths, reader, fmt="auto", watcher=None, progress=True):
    counts = Counts()
    formats = {}
    for path in paths:
        file_format = detect_format(path) if fmt == "auto" else fmt
        formats[path] = file_format
        if progress:
            print("tavro-train: reading %s as %s" % (path, file_format), file=sys.stderr)
        for sentence, tagged in reader.sentences(path, file_format):
            if not any(item is not None for item in sentence):
                continue
            counts.add(sentence, tagged)
            if watcher:
                watcher.observe(sentence)
    if counts.sentences == 0:
        raise TrainError("no sentences in %s: the corpus is empty or every line was malformed "
                         "(%d malformed lines)" % (", ".join(paths), reader.problems.malformed))
    return counts, formats


# ---------------------------------------------------------------- modes

def _add_placeholders(src, tagset, placeholders=PLACEHOLDERS):
    """Every placeholder gets a line; a missing one gets a count of 1."""
    added = []
    for word, tag in placeholders:
        if word not in src.words:
            src.add_word(word, 1, {tag: 1} if tag in tagset else {})
            added.append(word)
    return added


def _add_name_chars(src, counts, tagset):
    for char in sorted(counts.name_chars):
        if char not in src.words:
            src.add_word(char, 1, {NAME_TAG: 1} if NAME_TAG in tagset else {})


def _role_words(counts):
    """Words that took a role other than A, with all their role counts."""
    words = list(counts.roles) + ([END] if counts.role_a[END] else [])
    return {w: counts.word_roles(w) for w in words}


def build_sources(counts, tagset, base_roles=None):
    """Sources from the corpus alone. base_roles (a Sources read from the
    base) supplies the name statistics when the corpus names nobody."""
    src = Sources()
    for word, tag in PLACEHOLDERS:
        if word in counts.words:
            src.add_word(word, counts.words[word], counts.tags.get(word))
        else:
            _add_placeholders(src, tagset, [(word, tag)])
    for word, frequency in sorted(counts.words.items(), key=lambda item: (-item[1], item[0])):
        if word not in (BEGIN, END):
            if word not in src.words:
                src.add_word(word, frequency, counts.tags.get(word))
    src.bigrams.update(counts.pairs)
    src.pos_pairs.update(counts.pos_pairs)
    src.pos_freq.update(counts.pos_freq)
    _add_name_chars(src, counts, tagset)
    if counts.names == 0 and base_roles is not None and base_roles.role_pairs:
        src.role_words = {w: r for w, r in base_roles.role_words.items() if w in src.words}
        src.role_pairs.update(base_roles.role_pairs)
        src.role_freq.update(base_roles.role_freq)
    elif counts.tagged_sentences:
        src.role_words = _role_words(counts)
        src.role_pairs.update(counts.role_pairs)
        src.role_freq.update(counts.role_freq)
    else:
        # Untagged text names nobody we can see: every word is A.
        src.role_words = {BEGIN: {"S": counts.sentences}, END: {"A": counts.sentences}}
        src.role_pairs[("S", "A")] = counts.sentences
        src.role_pairs[("A", "A")] = counts.tokens
        src.role_freq.update({"S": counts.sentences, "A": counts.tokens + counts.sentences})
    if base_roles is not None and not (counts.names == 0 and base_roles.role_pairs):
        _keep_base_flags(src, base_roles)
    return src


# Role flags that the base's sources worked out from their own word list
# (pieces of transliterated names, dictionary words that are names of their
# own); a corpus's counts cannot tell them, so its words keep the base's.
BASE_ROLE_FLAGS = ("T", "N")


def _keep_base_flags(src, base_roles):
    for word, roles in base_roles.role_words.items():
        flags = {flag: roles[flag] for flag in BASE_ROLE_FLAGS if flag in roles}
        if flags and word in src.words:
            entry = src.role_words.setdefault(word, {"A": src.words[word][0]})
            entry.update(flags)


def scale(count, factor):
    """A corpus count on the base's scale: at least 1 if it was seen at all."""
    if count <= 0:
        return 0
    return max(1, int(count * factor + 0.5))


def _turn_down(base, word, new, turned_down):
    """Lowers a base word's count to new, tags in proportion. A word that
    would keep a count of 1 or less goes: even at 1 it would still beat the
    two words the corpus writes, since one rare word costs less than two
    frequent ones."""
    entry = base.words[word]
    old = entry[0]
    if new >= old:
        return
    if new <= 1:
        del base.words[word]
        new = 0
    else:
        entry[0] = new
        entry[1] = {t: max(1, c * new // old) for t, c in entry[1].items() if c > 0}
    turned_down.append((word, old, new))


def _main_tag(entry):
    tags = entry[1]
    return max(sorted(tags), key=lambda t: tags[t]) if tags else None


def tag_readings(base, counts, tag_upos=None, select=None):
    """How the corpus tags the words of each base tag: {base tag: {corpus
    tag: share}}. Every word both have adds its corpus tag counts to its
    base tags, shared by the base's counts; each base tag also gets TAG_PRIOR
    for its own reading in the corpus's tags (itself when the corpus uses
    it, else the corpus's tag of the same Universal POS tag, from tagset.txt
    and UPOS_TAGS). Readings below TAG_MIN_SHARE are dropped; a base tag with
    no reading at all is left out, and keeps its words as they are.
    select: when given, only the words it accepts count, and base tags that
    none of them shows are left out."""
    used = {tag for tags in counts.tags.values() for tag in tags}
    seen = defaultdict(Counter)
    for word, corpus_tags in counts.tags.items():
        if select is not None and not select(word):
            continue
        entry = base.words.get(word)
        base_total = sum(entry[1].values()) if entry else 0
        corpus_total = sum(corpus_tags.values())
        if not base_total or not corpus_total:
            continue
        # Each word counts once, however often it occurs: the readings are
        # for the base's other words, mostly rare ones, which take after
        # the many ordinary words of their tag more than after a few
        # frequent ones with habits of their own (人 and 市 as suffixes).
        for base_tag, base_count in entry[1].items():
            for tag, count in corpus_tags.items():
                seen[base_tag][tag] += count / corpus_total * base_count / base_total
    readings = {}
    base_tags = {tag for _, tags in base.words.values() for tag in tags} | {a for pair in base.pos_pairs
                                                                           for a in pair}
    for base_tag in sorted(base_tags):
        if select is not None and base_tag not in seen:
            continue
        own = base_tag if base_tag in used else UPOS_TAGS.get((tag_upos or {}).get(base_tag))
        shares = Counter(seen.get(base_tag, {}))
        if own in used:
            shares[own] += TAG_PRIOR
        total = sum(shares.values())
        kept = {tag: n for tag, n in shares.items() if total and n >= TAG_MIN_SHARE * total}
        if kept:
            kept_total = sum(kept.values())
            readings[base_tag] = {tag: n / kept_total for tag, n in kept.items()}
    return readings


def _spread(tags, readings):
    """Tag counts moved onto the corpus's tags; a count that rounds to 0
    everywhere keeps its strongest reading with 1."""
    moved = Counter()
    for tag, count in tags.items():
        shares = readings.get(tag, {tag: 1.0})
        parts = {t: int(count * share + 0.5) for t, share in shares.items()}
        if not any(parts.values()) and count > 0:
            parts = {max(sorted(shares), key=lambda t: shares[t]): 1}
        moved.update({t: n for t, n in parts.items() if n > 0})
    return dict(moved)


def follow_corpus_tags(base, readings, single_readings=None):
    """Moves the base's word tags and tag transitions onto the corpus's
    tags by readings (see tag_readings), in place: a corpus that tags in
    its own way (a treebank's Universal POS tags, say) then decides the
    tags of the base words it never shows as well, and the transitions
    between its tags. The placeholders of numbers, strings, times and
    names keep their tags: they stand for what the segmenter recognises
    (2009, 16,250), which a corpus tags as the placeholder's own tag does,
    not as it tags the base's words of that tag (其中, 首批 for m)."""
    for word, entry in base.words.items():
        if word not in ATOM_PLACEHOLDERS:
            own = single_readings if single_readings and len(word) == 1 else {}
            entry[1] = _spread(entry[1], {tag: own.get(tag) or readings.get(tag) for tag in entry[1]
                                          if own.get(tag) or readings.get(tag)})
    pairs = Counter()
    for (a, b), count in base.pos_pairs.items():
        for ta, sa in readings.get(a, {a: 1.0}).items():
            for tb, sb in readings.get(b, {b: 1.0}).items():
                pairs[(ta, tb)] += count * sa * sb
    base.pos_pairs = Counter({pair: int(n + 0.5) for pair, n in pairs.items() if n >= 0.5})
    base.pos_freq = Counter(_spread(base.pos_freq, readings))


def adapt_sources(base, counts, weight=1.0, split=None, tagset=(), affixes=None,
                  compound_shares=None, is_compound=None, main_tags=None):
    """Merges corpus counts into base (changed in place and returned).
    main_tags: base word -> the main tag that compound_shares were counted
    by, when the base's tags have been moved since (follow_corpus_tags).
    Returns (sources, factor, turned_down) with turned_down the list of
    (word, old, new) of base words the corpus segments differently."""
    corpus_total = counts.total()
    base_total = base.total()
    if corpus_total == 0:
        raise TrainError("the corpus has no words")
    factor = weight * base_total / corpus_total if base_total else 1.0
    turned_down = []
    for word, n in sorted((split or {}).items()):
        together = counts.words.get(word, 0)
        entry = base.words.get(word)
        if entry is None or n <= together or len(word) < 2:
            continue
        _turn_down(base, word, entry[0] - scale(n, factor), turned_down)
    # Words the corpus never shows but whose affix it writes apart (北京市
    # when it writes 南京 市 and 台北 市) are turned down by the same share.
    done = {word for word, _, _ in turned_down}
    known = set(base.words)
    for word in sorted(known) if affixes else ():
        if len(word) < 3 or word in done or counts.words.get(word, 0) > 0:
            continue
        share = max(affixes.get(("suffix", word[-1]), 0.0) if word[:-1] in known else 0.0,
                    affixes.get(("prefix", word[0]), 0.0) if word[1:] in known else 0.0)
        if share > 0.0:
            _turn_down(base, word, 0, turned_down)
        elif compound_shares and len(word) >= 4 and is_compound(word, known):
            # Compounds of a tag the corpus mostly writes apart go; where it
            # shows too few of the tag, the share over all tags lowers them.
            tag = main_tags.get(word) if main_tags is not None else _main_tag(base.words[word])
            if tag in compound_shares:
                if compound_shares[tag] >= AFFIX_SHARE:
                    _turn_down(base, word, 0, turned_down)
            elif compound_shares.get(None, 0.0) >= AFFIX_SHARE:
                kept = (1.0 - compound_shares[None]) ** 2
                _turn_down(base, word, int(base.words[word][0] * kept + 0.5), turned_down)
    # A pair's count is part of its words' counts: a word turned down keeps
    # only the same share of its pairs, or the pairs alone (a pair count far
    # above the word's own) would keep choosing it.
    kept = {word: new / old for word, old, new in turned_down}
    if kept:
        for pair in [p for p in base.bigrams if p[0] in kept or p[1] in kept]:
            count = int(base.bigrams[pair] * kept.get(pair[0], 1.0) * kept.get(pair[1], 1.0) + 0.5)
            if count > 0:
                base.bigrams[pair] = count
            else:
                del base.bigrams[pair]
    for word, frequency in sorted(counts.words.items(), key=lambda item: (-item[1], item[0])):
        tags = {t: scale(c, factor) for t, c in counts.tags.get(word, {}).items()}
        base.add_word(word, scale(frequency, factor), tags)
    for pair, count in counts.pairs.items():
        base.bigrams[pair] += scale(count, factor)
    for pair, count in counts.pos_pairs.items():
        base.pos_pairs[pair] += scale(count, factor)
    for tag, count in counts.pos_freq.items():
        base.pos_freq[tag] += scale(count, factor)
    _add_name_chars(base, counts, tagset)
    _add_placeholders(base, tagset)
    corpus_roles = _role_words(counts)
    for word in sorted(set(corpus_roles) | (set(base.role_words) & set(counts.role_a))):
        merged = base.role_words.setdefault(word, {})
        for role, count in counts.word_roles(word).items():
            merged[role] = merged.get(role, 0) + scale(count, factor)
    for pair, count in counts.role_pairs.items():
        base.role_pairs[pair] += scale(count, factor)
    for role, count in counts.role_freq.items():
        base.role_freq[role] += scale(count, factor)
    return base, factor, turned_down


def word_context(counts, min_count=None):
    """The tag context of the words the corpus tags at least min_count
    (default WORD_CONTEXT_MIN) times (the sentence markers left out): (before, after, totals) with
    before {(word, tag before, tag): count}, after {(word, tag, tag after):
    count} and totals {tag: times it was followed by any tag}. Raw corpus
    counts, not scaled: the tagger weighs them against its own estimate by
    how many there are."""
    min_count = WORD_CONTEXT_MIN if min_count is None else min_count
    tagged = Counter()
    for word, tags in counts.tags.items():
        tagged[word] = sum(tags.values())
    words = {w for w, n in tagged.items() if n >= min_count and w not in (BEGIN, END)}
    before = {key: n for key, n in counts.word_before.items() if key[0] in words}
    after = {key: n for key, n in counts.word_after.items() if key[0] in words}
    totals = Counter()
    for (a, _), n in counts.pos_pairs.items():
        totals[a] += n
    return before, after, dict(totals)


def write_word_context(folder, context, tagset, note):
    before, after, totals = context
    key = _code_order(tagset)
    with open(os.path.join(folder, "word-context.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("# Frequent words: the tag before and their tag, their tag and the tag after,\n"
                "# with counts; then how often each tag was followed by any (%s).\n" % note)
        for kind, cells in (("before", before), ("after", after)):
            for (word, a, b), n in sorted(cells.items(), key=lambda item: (item[0][0], key(item[0][1]),
                                                                          key(item[0][2]))):
                tag, other = (b, a) if kind == "before" else (a, b)
                f.write("%s\t%s\t%s\t%s\t%d\n" % (word, kind, tag, other, _clamp(n)))
        for tag, n in sorted(totals.items(), key=lambda item: key(item[0])):
            f.write("%s\t%d\n" % (tag, _clamp(n)))


# ---------------------------------------------------------------- files and builder

def _copy(source, target):
    if os.path.abspath(source) != os.path.abspath(target):
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(source, target)


def copy_fixed_files(bases, out):
    """Copies the files a corpus cannot provide, each from the first base
    folder that has it. Returns the names found in none."""
    missing = []
    for name in COPIED_FILES:
        for base in bases:
            path = os.path.join(base, name)
            if os.path.isfile(path):
                _copy(path, os.path.join(out, name))
                break
        else:
            missing.append(name)
    return missing


def copy_tree(base, out):
    """adapt keeps every base file; the counted ones are then rewritten."""
    for folder, subfolders, files in os.walk(base):
        # An output folder inside the base is not copied into itself.
        subfolders[:] = [d for d in subfolders
                         if os.path.abspath(os.path.join(folder, d)) != os.path.abspath(out)]
        for name in files:
            path = os.path.join(folder, name)
            _copy(path, os.path.join(out, os.path.relpath(path, base)))


def granularity_of(counts):
    """fine, coarse, or None when the corpus writes too few times to tell."""
    if counts.time_joined + counts.time_split < GRANULARITY_EVIDENCE:
        return None
    return "fine" if counts.time_split > counts.time_joined else "coarse"


def set_config_value(path, key, value):
    """Sets <key>value</key> in a Configure.xml, adding the key if absent."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    element = "<%s>%s</%s>" % (key, value, key)
    pattern = re.compile(r"<%s>[^<]*</%s>" % (key, key))
    if pattern.search(text):
        text = pattern.sub(lambda m: element, text, count=1)
    elif "</TAVRO>" in text:
        text = text.replace("</TAVRO>", "  %s\n</TAVRO>" % element, 1)
    else:
        text += element + "\n"
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def find_builder(explicit=None):
    here = os.path.dirname(os.path.abspath(__file__))
    candidates = [explicit] if explicit else [
        os.environ.get("TAVRO_BUILD_DATA"),
        os.path.join(here, "tavro-build-data"),
        os.path.join(REPO, "build", "tools", "tavro-build-data"),
        shutil.which("tavro-build-data"),
    ]
    for path in candidates:
        if path and os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    if explicit:
        raise TrainError("%s: no such builder (or not executable)" % explicit)
    raise TrainError("cannot find tavro-build-data; build the project or give --builder PATH")


def run_builder(builder, sources, data, quiet=False):
    command = [builder] + (["--quiet"] if quiet else []) + [sources, data]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if not quiet and result.stdout:
        sys.stderr.write(result.stdout)
    if result.returncode != 0:
        raise TrainError("tavro-build-data failed: %s" % result.stderr.strip())
    # Lines the builder skipped are the user's to see, even when quiet.
    sys.stderr.write(result.stderr)


# ---------------------------------------------------------------- command line

USAGE = """\
tavro-train build CORPUS... --out SOURCES_DIR [--base DATA_SOURCES_DIR] [options]
       tavro-train adapt CORPUS... --base SOURCES_DIR --out SOURCES_DIR [--weight W] [options]"""

EPILOG = """\
build writes Data sources made from the corpus alone; the files a corpus
cannot give (Configure.xml tagset.txt charset.txt roles.txt names.fsa.txt
stopwords.txt english/*) come from --base, else from the repository's data/.
adapt adds the corpus counts, scaled to W times the base's total word count,
to the base sources. With --data DIR, tavro-build-data then builds the Data
directory DIR from the written sources; the builder is --builder, else
$TAVRO_BUILD_DATA, else the one beside this script, in the repository's
build/tools/, or on PATH. The module's own text tells every formula."""


def parse_args(argv):
    parser = argparse.ArgumentParser(prog="tavro-train", usage=USAGE, epilog=EPILOG,
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     description="Builds or adapts Data sources from a segmented corpus.")
    modes = parser.add_subparsers(dest="mode", required=True, metavar="MODE")
    for mode in ("build", "adapt"):
        sub = modes.add_parser(mode, prog="tavro-train " + mode,
                               usage=USAGE.splitlines()[mode == "adapt"].strip(),
                               help="sources from the corpus alone" if mode == "build"
                               else "merge the corpus into existing sources")
        sub.add_argument("corpus", nargs="+", metavar="CORPUS", help="UTF-8 corpus file")
        sub.add_argument("--out", required=True, metavar="SOURCES_DIR", help="where the sources go")
        sub.add_argument("--base", required=(mode == "adapt"), metavar="SOURCES_DIR",
                         help="sources to copy the fixed files from (build) or to merge into (adapt)")
        if mode == "adapt":
            sub.add_argument("--weight", type=float, default=1.0, metavar="W",
                             help="corpus total as a multiple of the base total (default 1.0)")
            sub.add_argument("--keep-split-words", action="store_true",
                             help="do not turn down base words the corpus splits")
            sub.add_argument("--keep-base-tags", action="store_true",
                             help="do not move the base's tags onto the tags a tagged corpus uses")
        sub.add_argument("--format", choices=("auto",) + FORMATS, default="auto")
        sub.add_argument("--tag-map", metavar="FILE", help="source-tag<TAB>our-tag lines")
        sub.add_argument("--default-tag", nargs="?", const="n", metavar="TAG",
                         help="tag for words of untagged input (n when given without a value)")
        sub.add_argument("--data", metavar="OUT_DATA_DIR", help="also build this Data directory")
        sub.add_argument("--builder", metavar="PATH", help="the tavro-build-data program")
        sub.add_argument("--max-reports", type=int, default=100, metavar="N",
                         help="print at most N problem lines (0: all); all are counted")
        sub.add_argument("--quiet", action="store_true", help="no progress and summary")
    args = parser.parse_args(argv)
    if args.mode == "adapt" and not args.weight > 0:
        parser.error("--weight must be above 0")
    return args


def run(args):
    started = time.time()
    progress = not args.quiet
    bases = ([args.base] if args.base else []) + [DEFAULT_BASE]
    if args.mode == "adapt" and not os.path.isfile(os.path.join(args.base, "words.txt")):
        raise TrainError("%s: no words.txt; adapt needs complete sources" % args.base)
    tagset_path = next((os.path.join(b, "tagset.txt") for b in bases
                        if os.path.isfile(os.path.join(b, "tagset.txt"))), None)
    roles_path = next((os.path.join(b, "roles.txt") for b in bases
                       if os.path.isfile(os.path.join(b, "roles.txt"))), None)
    if tagset_path is None or roles_path is None:
        raise TrainError("no tagset.txt or roles.txt in %s" % ", ".join(bases))
    tagset, roles = load_names(tagset_path), load_names(roles_path)
    if args.default_tag and args.default_tag not in tagset:
        raise TrainError("--default-tag: '%s' is not a tag of %s" % (args.default_tag, tagset_path))
    tag_map = load_tag_map(args.tag_map, set(tagset)) if args.tag_map else {}
    problems = Problems(args.max_reports)
    base = read_sources(args.base) if args.mode == "adapt" or (
        args.base and os.path.isfile(os.path.join(args.base, "words.txt"))) else None
    refine = None
    if args.mode == "adapt" and not args.keep_base_tags:
        refine = FineTags(base, load_tag_upos(tagset_path))
    reader = Reader(tagset, tag_map, problems, args.default_tag, progress, refine)

    watcher = None
    if args.mode == "adapt" and not args.keep_split_words:
        watcher = SplitWatcher((w for w in base.words if w not in (BEGIN, END)),
                               {w: _main_tag(entry) for w, entry in base.words.items()})
    counts, formats = count_corpus(args.corpus, reader, args.format, watcher, progress)

    os.makedirs(args.out, exist_ok=True)
    summary = []
    if args.mode == "build":
        missing = copy_fixed_files(bases, args.out)
        src = build_sources(counts, set(tagset), base)
        note = "tavro-train build"
    else:
        copy_tree(args.base, args.out)
        missing = []
        base_total = base.total()
        if counts.tagged_sentences and not args.keep_base_tags:
            readings = tag_readings(base, counts, load_tag_upos(tagset_path))
            single = tag_readings(base, counts, load_tag_upos(tagset_path), select=lambda w: len(w) == 1)
            follow_corpus_tags(base, readings, single)
            moved = sorted(tag for tag, shares in readings.items() if shares != {tag: 1.0})
            summary.append("base tags moved onto the corpus's: %s" % (" ".join(
                "%s>%s" % (tag, "/".join(sorted(readings[tag], key=lambda t: -readings[tag][t])))
                for tag in moved) or "none"))
        src, factor, turned_down = adapt_sources(base, counts, args.weight,
                                                 watcher.split if watcher else None, set(tagset),
                                                 watcher.split_affixes() if watcher else None,
                                                 watcher.compound_shares() if watcher else None,
                                                 watcher.is_compound if watcher else None,
                                                 watcher.tags if watcher else None)
        note = "tavro-train adapt, weight %g" % args.weight
        summary.append("scale factor %.6g (weight %g x base total %d / corpus total %d)"
                       % (factor, args.weight, base_total, counts.total()))
        summary.append("%d base words turned down as split by the corpus%s" % (
            len(turned_down), ": " + " ".join("%s %d->%d" % t for t in turned_down[:10])
            + (" ..." if len(turned_down) > 10 else "") if turned_down else ""))
    write_sources(src, args.out, tagset, roles, note)
    if counts.tagged_sentences:
        context = word_context(counts)
        write_word_context(args.out, context, tagset, note)
        summary.append("word context for %d words" % len({k[0] for k in context[0]}))
    granularity = granularity_of(counts)
    config = os.path.join(args.out, "Configure.xml")
    if granularity and os.path.isfile(config):
        set_config_value(config, "Granularity", granularity)
        summary.append("granularity %s (numbers and time units: %d apart, %d joined)" % (
            granularity, counts.time_split, counts.time_joined))
    if missing:
        message = "no base has %s; give --base with complete sources" % ", ".join(missing)
        if args.data:
            raise TrainError(message)
        print("tavro-train: warning: " + message, file=sys.stderr)
    if progress:
        lines = [
            "%d files (%s), %d lines, %d sentences, %d words (%d distinct)" % (
                len(formats), ", ".join(sorted(set(formats.values()))), reader.lines,
                counts.sentences, counts.tokens, len(counts.words) - 2),
            "%d tagged sentences, %d names, %d word pairs" % (
                counts.tagged_sentences, counts.names, len(counts.pairs)),
            "%d malformed lines skipped, %d words skipped" % (problems.malformed, problems.skipped_words),
        ] + summary + ["wrote %s: %d words, %d pairs (%.1f s)" % (
            args.out, len(src.words), len(src.bigrams), time.time() - started)]
        for line in lines:
            print("tavro-train: " + line, file=sys.stderr)
    if args.data:
        run_builder(find_builder(args.builder), args.out, args.data, quiet=args.quiet)
        if progress:
            print("tavro-train: built Data %s" % args.data, file=sys.stderr)


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        run(args)
    except TrainError as error:
        print("tavro-train: error: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
