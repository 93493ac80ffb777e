#!/usr/bin/env python3
"""Writes the English sources of the default Data directory.

    python3 tools/sources/english.py --out-dir DIR [--wordnet DIR]
                                     [--closed FILE] [--no-man]

writes DIR/words.txt, DIR/irregular.txt and DIR/names.txt (formats in
tools/DataBuilder.h). The words come from WordNet (Debian package
wordnet-base, WordNet 3.0 licence) and from data/english-closed.txt, our own
list of the function words WordNet leaves out. Frequencies are counted in
running text: WordNet's own glosses and example sentences, plus the English
section-1 manual pages of a fixed set of core Debian packages (free licences,
listed in MAN_PACKAGES). WordNet's sense-tagged counts (cntlist.rev) split a
word's count among its parts of speech.

English words are looked up without regard to case, so words.txt is lower
case; capitalised noun lemmas (proper names) go to names.txt with their case.
The output depends only on the inputs: the same packages give the same bytes.
"""

import argparse
import collections
import gzip
import os
import re
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
DEFAULT_WORDNET = Path("/usr/share/wordnet")
DEFAULT_CLOSED = REPO / "data" / "english-closed.txt"
DPKG_INFO = Path("/var/lib/dpkg/info")
DOC_ROOT = Path("/usr/share/doc")

WORDNET_FILES = ("data.noun", "data.verb", "data.adj", "data.adv",
                 "noun.exc", "verb.exc", "adj.exc", "adv.exc", "cntlist.rev")

# Packages whose section-1 manual pages feed the word counts, with a licence
# name that their copyright file must mention. All have priority "required"
# or "important", so every Debian 12 system has them and the counts do not
# drift with whatever else a machine has installed.
MAN_PACKAGES = (
    ("apt", "GPL-2"),
    ("bash", "GPL-3+"),
    ("coreutils", "GPL-3+"),
    ("debconf", "BSD-2-clause"),
    ("diffutils", "GPL-3+"),
    ("dpkg", "GPL-2"),
    ("findutils", "GPL-3+"),
    ("grep", "GPL-3+"),
    ("gzip", "GPL-3+"),
    ("hostname", "GPL-2"),
    ("less", "GPL-3+"),
    ("login", "GPL-2+"),
    ("man-db", "GPL-2+"),
    ("passwd", "GPL-2+"),
    ("procps", "GPL-2.0+"),
    ("sed", "GPL-3+"),
    ("tar", "GPL-3+"),
    ("util-linux", "GPL-2+"),
)

# WordNet part of speech (data files and sense keys) -> our tag. Adjective
# satellites are plain adjectives to us.
POS_TAG = {"n": "n", "v": "v", "a": "a", "s": "a", "r": "d"}
SENSE_KEY_POS = {"1": "n", "2": "v", "3": "a", "4": "r", "5": "s"}
EXC_TAG = {"noun.exc": "n", "verb.exc": "v", "adj.exc": "a", "adv.exc": "d"}

# WordNet lexicographer files that hold names of a kind we tag. Natural
# objects hold continents, islands, rivers and mountains: places to us.
LEX_GROUP, LEX_LOCATION, LEX_OBJECT, LEX_PERSON = 14, 15, 17, 18

# A word the tokenizer can meet as one piece: starts with a letter, then
# letters, digits and the joiners ' - . (no spaces or underscores).
SINGLE_WORD = re.compile(r"[A-Za-z][A-Za-z0-9'.-]*\Z")
TOKEN = re.compile(r"[A-Za-z]+(?:['-][A-Za-z]+)*")

Synset = collections.namedtuple("Synset", "lexfile pos words instance gloss")


class SourceMissing(Exception):
    pass


# ---------------------------------------------------------------- parsing

def is_single_word(lemma):
    return bool(SINGLE_WORD.match(lemma))


def parse_data_line(line):
    """One line of a WordNet data.* file -> Synset, or None for the licence
    header (lines that start with a space)."""
    if not line or line[0] == " ":
        return None
    head, _, gloss = line.partition(" | ")
    fields = head.split()
    lexfile = int(fields[1])
    pos = fields[2]
    count = int(fields[3], 16)
    words = []
    for i in range(count):
        word = fields[4 + 2 * i]
        # Adjectives may carry a syntactic marker: galore(ip), elect(p).
        word = re.sub(r"\([a-z]+\)\Z", "", word)
        words.append((word, int(fields[5 + 2 * i], 16)))
    at = 4 + 2 * count
    pointers = int(fields[at])
    symbols = fields[at + 1:at + 1 + 4 * pointers:4]
    return Synset(lexfile, pos, words, "@i" in symbols, gloss.strip())


def parse_exc_line(line):
    """'form base [base ...]' -> (form, [bases])."""
    fields = line.split()
    return fields[0], fields[1:]


def parse_cntlist_line(line):
    """'lemma%ss:lexfile:lexid:head:headid sense count' ->
    (lemma, pos, lexfile, lex_id, count)."""
    key, _, count = line.split()
    lemma, _, rest = key.partition("%")
    parts = rest.split(":")
    return lemma, SENSE_KEY_POS[parts[0]], int(parts[1]), int(parts[2]), int(count)


def parse_closed(lines):
    """Our closed-class list: 'word<TAB>tag [tag ...]' -> {word: [tags]}."""
    closed = {}
    for number, line in enumerate(lines, 1):
        line = line.rstrip("\n")
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 2 or not fields[1].split() or not is_single_word(fields[0]):
            raise ValueError("closed-class list line %d: expected 'word<TAB>tag [tag ...]'" % number)
        word = fields[0].lower()
        tags = closed.setdefault(word, [])
        tags.extend(t for t in fields[1].split() if t not in tags)
    return closed


# ---------------------------------------------------------------- counting

ROFF_GLYPH = re.compile(r"\\(?:\(..|\[[^\]]*\])")
ROFF_ESCAPE = re.compile(r"\\(?:[fF](?:\[[^\]]*\]|\(..|.)|\*(?:\[[^\]]*\]|\(..|.)"
                         r"|[sS][-+]?\d+|[nwkhvlLxbo](?:'[^']*'|\[[^\]]*\]|\(..|.)|.)")


def strip_roff(text):
    """Manual-page source -> the words a reader sees. Requests lose their
    name but keep their arguments (.B word, .SH NAME); comments go."""
    out = []
    for line in text.split("\n"):
        if line.startswith((".\\\"", "'\\\"", "\\\"")):
            continue
        if line.startswith((".", "'")):
            line = line[1:].partition(" ")[2]
        line = line.replace("\\-", "-").replace("\\(aq", "'").replace("\\'", "'")
        line = ROFF_GLYPH.sub(" ", line)
        line = ROFF_ESCAPE.sub("", line)
        out.append(line)
    return "\n".join(out)


def tokenize(text):
    """Words of running text, case kept; a possessive 's counts for its
    owner (John's -> John)."""
    tokens = []
    for token in TOKEN.findall(text):
        if token.endswith(("'s", "'S")):
            token = token[:-2]
        tokens.append(token)
    return tokens


def fold_case(counts):
    """Case-sensitive counts -> lower-case counts."""
    folded = collections.Counter()
    for word, n in counts.items():
        folded[word.lower()] += n
    return folded


# ---------------------------------------------------------------- morphology

# WordNet's detachment rules for regular inflections, suffix -> ending.
DETACH = {
    "n": (("ses", "s"), ("xes", "x"), ("zes", "z"), ("ches", "ch"), ("shes", "sh"),
          ("men", "man"), ("ies", "y"), ("s", "")),
    "v": (("ies", "y"), ("es", "e"), ("es", ""), ("ed", "e"), ("ed", ""),
          ("ing", "e"), ("ing", ""), ("s", "")),
    "a": (("ier", "y"), ("iest", "y"), ("er", ""), ("est", ""), ("er", "e"), ("est", "e")),
}
VOWELS = set("aeiou")


def base_candidates(form, tag):
    """Possible regular bases of an inflected form for one tag (n, v, a);
    includes the doubled-consonant cases (stopped -> stop, bigger -> big).
    Bases shorter than three letters are left out: they are too often a
    letter or an abbreviation (as -> a)."""
    found = []
    for suffix, ending in DETACH.get(tag, ()):
        if len(form) > len(suffix) and form.endswith(suffix):
            stem = form[:-len(suffix)]
            bases = [stem + ending]
            if ending == "" and suffix in ("ed", "ing", "er", "est") and len(stem) >= 2 \
                    and stem[-1] == stem[-2] and stem[-1] not in VOWELS:
                bases.append(stem[:-1])
            for base in bases:
                if len(base) >= 3 and base != form and base not in found:
                    found.append(base)
    return found


def name_tag(written, lexfile, instance):
    """Tag of a capitalised noun: instances of people, places and
    organisations are nr, ns, nt; every other capitalised noun is nz.
    WordNet files agencies and alliances (NATO, FBI) as kinds of group
    rather than instances, so an all-capital group name is an organisation
    too."""
    if lexfile == LEX_GROUP and (instance or written.isupper()):
        return "nt"
    if instance:
        if lexfile == LEX_PERSON:
            return "nr"
        if lexfile in (LEX_LOCATION, LEX_OBJECT):
            return "ns"
    return "nz"


# ---------------------------------------------------------------- building

def raise_tag(table, word, tag, count):
    """Each source proposes a weight for a word's tag; the largest stands, so
    two sources that saw the same use do not add up twice."""
    tags = table.setdefault(word, {})
    tags[tag] = max(tags.get(tag, 0), count, 1)


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().split("\n")


def check_wordnet(wordnet):
    missing = [name for name in WORDNET_FILES if not (wordnet / name).is_file()]
    if missing:
        raise SourceMissing("WordNet files missing in %s (%s): install them with "
                            "'apt-get install wordnet-base' or give --wordnet DIR"
                            % (wordnet, ", ".join(missing)))


def load_wordnet(wordnet):
    """Every synset of the four data files."""
    synsets = []
    for name in ("data.noun", "data.verb", "data.adj", "data.adv"):
        for line in read_lines(wordnet / name):
            synset = parse_data_line(line)
            if synset is not None:
                synsets.append(synset)
    return synsets


def man_pages(packages, dpkg_info=DPKG_INFO, doc_root=DOC_ROOT):
    """Paths of the section-1 manual pages of the given packages, sorted."""
    pages = []
    for package, licence in packages:
        lists = sorted(dpkg_info.glob(package + ".list")) + sorted(dpkg_info.glob(package + ":*.list"))
        copyright_file = doc_root / package / "copyright"
        if not lists or not copyright_file.is_file():
            raise SourceMissing("package %s is not installed: 'apt-get install %s' "
                                "(or pass --no-man)" % (package, package))
        if licence not in copyright_file.read_text(encoding="utf-8", errors="replace"):
            raise SourceMissing("%s no longer names the licence %s; check it before "
                                "counting its manual pages" % (copyright_file, licence))
        found = []
        for listing in lists:
            for line in read_lines(listing):
                if line.startswith("/usr/share/man/man1/") and line.endswith(".gz") \
                        and os.path.isfile(line) and not os.path.islink(line):
                    found.append(line)
        if not found:
            raise SourceMissing("the manual pages of %s are missing (excluded by dpkg?): "
                                "'apt-get install --reinstall %s' (or pass --no-man)"
                                % (package, package))
        pages.extend(found)
    return sorted(set(pages))


def count_text(synsets, pages):
    """Case-sensitive word counts of the glosses and the manual pages."""
    counts = collections.Counter()
    for synset in synsets:
        counts.update(tokenize(synset.gloss))
    for page in pages:
        with gzip.open(page, "rt", encoding="utf-8", errors="replace") as f:
            counts.update(tokenize(strip_roff(f.read())))
    return counts


def distribute(total, weights):
    """Shares an integer count among tags in proportion to their weights;
    every tag gets at least 1 and the shares add up to the total (or to the
    number of tags when that is larger). Ties go by tag name, so the result
    is the same on every run."""
    order = sorted(weights)
    whole = sum(weights.values())
    spare = max(total - len(order), 0)
    shares = {tag: 1 + spare * weights[tag] // whole for tag in order}
    left = spare - sum(shares.values()) + len(order)
    by_remainder = sorted(order, key=lambda t: (-(spare * weights[t] % whole), t))
    for tag in by_remainder[:left]:
        shares[tag] += 1
    return shares


def closed_shares(count, tags):
    """[(tag, count)] of a closed-class word seen count times: the first tag,
    the word's usual one, takes half and any remainder, the others share the
    other half evenly. Every tag gets at least 1, and the first always more
    than any other, so the usual tag wins where the context says nothing."""
    if len(tags) == 1:
        return [(tags[0], max(count, 1))]
    other = count // 2 // (len(tags) - 1)
    first = max(count - other * (len(tags) - 1), other + 1, 2)
    return [(tags[0], first)] + [(tag, max(other, 1)) for tag in tags[1:]]


def build(synsets, exceptions, cntlist, closed, counts):
    """The three tables from parsed sources.

    synsets     Synset list of the four data files
    exceptions  [(tag, form, [bases])] from the .exc files
    cntlist     [(lemma, pos, lexfile, lex_id, count)]
    closed      {word: [tags]}
    counts      case-sensitive word counts of running text

    -> (words {word: (frequency, {tag: count})}, irregular [(form, base)],
        names {name: {tag: count}})

    A word's count is its count in the text plus its sense-tagged count,
    shared among its tags by how often WordNet's tagged text used each part
    of speech (for an inflected form: how often its base did). Closed-class
    tags take the word's count in the text (closed_shares), since the
    sense-tagged text leaves those uses out.
    """
    lower = fold_case(counts)
    lemma_tags = {}     # lower-case lemma -> set of WordNet tags
    noun_sense = {}     # (lower, lexfile, lex_id) -> [(written, instance)]
    name_senses = set()  # (written, tag) pairs seen in the data files

    for synset in synsets:
        tag = POS_TAG[synset.pos]
        for word, lex_id in synset.words:
            if not is_single_word(word):
                continue
            if synset.pos == "n":
                noun_sense.setdefault((word.lower(), synset.lexfile, lex_id), []).append(
                    (word, synset.instance))
            if synset.pos == "n" and word != word.lower():
                name_senses.add((word, name_tag(word, synset.lexfile, synset.instance)))
            else:
                lemma_tags.setdefault(word.lower(), set()).add(tag)

    # Sense-tagged counts say how often each part of speech was seen.
    semcor = collections.Counter()
    name_semcor = collections.Counter()
    for lemma, pos, lexfile, lex_id, count in cntlist:
        if pos == "n":
            senses = noun_sense.get((lemma, lexfile, lex_id), [])
            if senses and senses[0][0] != lemma:
                written, instance = senses[0]
                name_semcor[(written, name_tag(written, lexfile, instance))] += count
                continue
        semcor[(lemma, POS_TAG[pos])] += count

    weights = {}        # lower-case word -> {WordNet tag: weight}
    for lemma, lemma_set in lemma_tags.items():
        for tag in lemma_set:
            raise_tag(weights, lemma, tag, semcor[(lemma, tag)] + 1)

    # Regular inflections that occur in the text, tagged as their base.
    for form in lower:
        if form in closed or not is_single_word(form):
            continue
        for tag in ("n", "v", "a"):
            for base in base_candidates(form, tag):
                if tag in lemma_tags.get(base, ()):
                    raise_tag(weights, form, tag, semcor[(base, tag)] + 1)
                    break

    def is_word_of(word, tag):
        return tag in weights.get(word, {}) or tag in closed.get(word, ())

    # Irregular forms: kept when both sides are single words and the base is
    # a word of that part of speech; the form joins the list with that tag.
    pairs = []
    for tag, form, bases in exceptions:
        form = form.lower()
        if not is_single_word(form):
            continue
        for base in bases:
            base = base.lower()
            if base != form and is_single_word(base) and is_word_of(base, tag):
                pairs.append((tag, form, base))
    for tag, form, base in pairs:
        raise_tag(weights, form, tag, semcor[(base, tag)] + 1)

    words = {}
    for word in set(weights) | set(closed):
        wordnet = weights.get(word, {})
        if word in closed:
            tags = {tag: max(semcor[(word, tag)], 1) for tag in wordnet}
            for tag, count in closed_shares(lower[word], closed[word]):
                tags[tag] = count
        else:
            total = lower[word] + sum(semcor[(word, tag)] for tag in wordnet)
            tags = distribute(total, wordnet)
        words[word] = (sum(tags.values()), tags)

    # One line per (form, base); the more frequent base first, since the
    # Data builder keeps the first base listed for a form.
    unique = sorted({(form, base) for _, form, base in pairs},
                    key=lambda p: (p[0], -words[p[1]][0], p[1]))

    # Names. A capitalised word in the text counts for a name only when it
    # is no ordinary word too: otherwise it may just begin a sentence. Single
    # letters and capitalised function words (I, A, He, In) are left out.
    name_weights = {}
    for written, tag in name_senses:
        if len(written) == 1 or (written.lower() in closed and not written.isupper()):
            continue
        raise_tag(name_weights, written, tag, name_semcor[(written, tag)] + 1)
    names = {}
    for written, tags in name_weights.items():
        seen = 0 if written.lower() in words else counts[written]
        total = seen + sum(name_semcor[(written, tag)] for tag in tags)
        names[written] = distribute(total, tags)
    return words, unique, names


# ---------------------------------------------------------------- writing

# WordNet's licence asks for its notice on every copy of the database.
WORDNET_NOTICE = "# WordNet 3.0 Copyright 2006 by Princeton University. All rights reserved."


def format_tags(tags):
    return " ".join("%s:%d" % (tag, n) for tag, n in sorted(tags.items(), key=lambda t: (-t[1], t[0])))


def format_words(words):
    lines = ["# English words: word, frequency, tag:count list. Lower case; lookups ignore case.",
             "# Made by tools/sources/english.py from WordNet 3.0 (wordnet-base) and",
             "# data/english-closed.txt; counts from WordNet glosses and manual pages.",
             WORDNET_NOTICE]
    for word, (freq, tags) in sorted(words.items(), key=lambda w: (-w[1][0], w[0])):
        lines.append("%s\t%d\t%s" % (word, freq, format_tags(tags)))
    return "\n".join(lines) + "\n"


def format_irregular(pairs):
    lines = ["# Irregular form, regular form (WordNet 3.0 exception lists).", WORDNET_NOTICE]
    lines.extend("%s\t%s" % pair for pair in pairs)
    return "\n".join(lines) + "\n"


def format_names(names):
    lines = ["# Named entities of English text: name, tag:count list (WordNet 3.0).",
             "# nr person, ns place, nt organisation, nz other.", WORDNET_NOTICE]
    for name, tags in sorted(names.items(), key=lambda n: (-sum(n[1].values()), n[0])):
        lines.append("%s\t%s" % (name, format_tags(tags)))
    return "\n".join(lines) + "\n"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out-dir", required=True, type=Path)
    parser.add_argument("--wordnet", type=Path, default=DEFAULT_WORDNET,
                        help="WordNet database folder (default %(default)s)")
    parser.add_argument("--closed", type=Path, default=DEFAULT_CLOSED,
                        help="closed-class word list (default data/english-closed.txt)")
    parser.add_argument("--no-man", action="store_true",
                        help="count words in the WordNet glosses only")
    args = parser.parse_args(argv)
    started = time.monotonic()
    try:
        check_wordnet(args.wordnet)
        if not args.closed.is_file():
            raise SourceMissing("closed-class list %s is missing" % args.closed)
        pages = [] if args.no_man else man_pages(MAN_PACKAGES)
    except SourceMissing as e:
        print("english.py: error: %s" % e, file=sys.stderr)
        return 1

    synsets = load_wordnet(args.wordnet)
    exceptions = []
    for name, tag in sorted(EXC_TAG.items()):
        for line in read_lines(args.wordnet / name):
            if line.strip():
                form, bases = parse_exc_line(line)
                exceptions.append((tag, form, bases))
    cntlist = [parse_cntlist_line(line) for line in read_lines(args.wordnet / "cntlist.rev")
               if line.strip()]
    closed = parse_closed(read_lines(args.closed))
    counts = count_text(synsets, pages)

    words, irregular, names = build(synsets, exceptions, cntlist, closed, counts)
    args.out_dir.mkdir(parents=True, exist_ok=True)
    outputs = (("words.txt", format_words(words), len(words)),
               ("irregular.txt", format_irregular(irregular), len(irregular)),
               ("names.txt", format_names(names), len(names)))
    for name, text, _ in outputs:
        (args.out_dir / name).write_text(text, encoding="utf-8")

    print("english.py: %d synsets, %d sense counts, %d closed-class words, %d manual pages, "
          "%d running words" % (len(synsets), len(cntlist), len(closed), len(pages),
                                sum(counts.values())), file=sys.stderr)
    for name, text, records in outputs:
        print("english.py: %s: %d records, %d bytes"
              % (args.out_dir / name, records, len(text.encode("utf-8"))), file=sys.stderr)
    print("english.py: done in %.1f s" % (time.monotonic() - started), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
