#!/usr/bin/env python3
"""Person-name role tables of the default Data: roles-by-word.txt and
role-context.txt.

    python3 tools/sources/names.py --words WORDS_TXT \
        --roles-out ROLES_BY_WORD_TXT --context-out ROLE_CONTEXT_TXT \
        [--friso DIR] [--jieba DIR] [--context-list FILE]

We have no corpus with names marked in it, so the counts are estimates on the
scale of the core dictionary (WORDS_TXT, "word<TAB>frequency<TAB>tag:count
..."). They come from three openly licensed sources:

* friso-dict (Apache-2.0): the surname list, the given-name character lists
  (first and second character of a two-character given name, single given
  names) and the surname prefixes 老 and 小. The lists are ranked by use, so a
  list's rank order is turned into a falling weight.
* python3-jieba (MIT), its tagger model (posseg/prob_*.py): how often each
  character begins ('B'), continues ('M') or ends ('E') a person name, or is
  one on its own ('S'). From its state transitions we also read what share of
  all words are names, how long names are, and how often a clause opens with
  one.
* python3-jieba's dict.txt: the names it lists (tags nr and nrfg) show which
  characters follow which surname, and which given names and surname+first
  character pairs are ordinary dictionary words, since the segmenter then hands
  the tagger a fused piece (roles Y and X) instead of single characters.

How the estimate goes:

1. The jieba model says which share of word tokens are person names, so the
   corpus holds that share x the total frequency in names. Names that are
   core words themselves (dictionary entries like 邓小平) take role Z with
   their person-name count; the rest reach the tagger in pieces.
2. The pieces follow the name shapes of the jieba model: a bare surname (王 in
   王先生), two pieces (surname + single given character, prefix + surname,
   surname + suffix) or three (surname + two given characters, or one of the
   fused forms X D and B Y).
3. Each role's total is spread over its words by a mix of the three sources.
   No word gives more than CAP of its frequency to name roles (OTHER_CAP when
   its own tags say it is mostly something else), so every word keeps some
   use as an ordinary word; role A takes the rest. Where the top surnames hit
   that limit, all split names shrink in proportion, so the shapes still fit
   the surnames there are.
4. Context words (K, L, M and extra F, G) come from data/name-context.txt,
   which says per 1000 names how often each stands there.
5. The role pair counts follow from the same shapes: inside a name each piece
   has one successor, and a name's neighbours are shared out by count.

Only the Python standard library is used. The output is deterministic.
"""

import argparse
import ast
import math
import os
import sys
import time
from collections import Counter, OrderedDict

# Role letters in the code order of data/roles.txt (the r12..r21 placeholders
# carry no counts). A is the role of a word without an entry, S the role of
# the sentence-begin marker.
ROLE_ORDER = ["B", "C", "D", "E", "F", "G", "K", "L", "M", "X", "Y", "Z", "T", "N", "A", "S"]
NAME_START_ROLES = ["B", "F", "X", "Z"]
NAME_END_ROLES = ["B", "D", "E", "G", "Y", "Z"]

SENTENCE_BEGIN = "始##始"
SENTENCE_END = "末##末"

# No word gives more than this share of its frequency to name roles; a word
# whose own tags say it is mostly something else (张 is mostly a measure word)
# gives at most OTHER_CAP.
CAP = 0.9
OTHER_CAP = 0.5
# At least this share of all names is taken to reach the tagger in pieces,
# even when the dictionary's own name entries would account for more.
MIN_SPLIT_SHARE = 0.25
# How the three sources of a character distribution are mixed.
MIX_MODEL, MIX_DICT, MIX_LIST = 0.4, 0.4, 0.2
# A list rank r weighs 1 / (r + LIST_RANK_OFFSET): the tenth entry weighs half
# of the first, the hundredth a tenth.
LIST_RANK_OFFSET = 10
# A character outside the friso given-name lists counts as a given-name
# character once this many dictionary names use it in a given-name place.
MIN_GIVEN_TYPES = 3
# Person-name tags in our tag set and in jieba's dictionary.
NAME_TAGS = ("nr", "nrfg")
# jieba's tag for transliterated (mostly foreign) names.
FOREIGN_TAG = "nrt"
# A character outside the friso given-name lists is taken for a sound of
# foreign names (斯, 尔) when the transliterated names hold it at least this
# many times for each time it stands in a Chinese name's given part.
FOREIGN_RATIO = 0.5
# A character counts as a strong sound of foreign names when it stands in
# transliterated names at least e^TRANSLIT_LOG_RATIO times as often as in text
# at large, and in at least TRANSLIT_MIN_NAMES of them. A character that is
# also a very common word on its own (里, 米, 达) could glue a name to the
# text around it, so it needs to be rarer than TRANSLIT_MAX_FREE as a word.
TRANSLIT_LOG_RATIO = 2.0
TRANSLIT_MIN_NAMES = 3
TRANSLIT_MAX_FREE = 20000
# A character short of that, but still favoured e^TRANSLIT_EDGE_LOG_RATIO
# times by transliterated names and seen in at least TRANSLIT_EDGE_MIN_NAMES
# of them, is a weak piece: it may open or close a run that strong pieces hold.
TRANSLIT_EDGE_LOG_RATIO = 1.0
# A place name with weak pieces in it counts as a strong piece only when it
# is rarer than this in the core word list.
RARE_PLACE = 50
TRANSLIT_EDGE_MIN_NAMES = 2
# The counts of role T: a flag for the name joiner, not a frequency. The
# joiner only reads whether a word has T and how strong it is; the role
# tagger never picks T, since no role pair leads to it.
T_STRONG, T_WEAK = 2, 1
# Role N flags a dictionary word of several characters that is a person name
# in its own right (李白, 约翰): its characters are this many nats likelier
# under the jieba model's name states than under any other tag's states.
# The dictionary tags many ordinary words as names (阳光, 梅花); after tagging,
# a word the name step does not vouch for (by N, Z or a strong T) loses that
# tag. Like T, N is a flag: the role tagger never picks it.
NAME_MARGIN = 2.0
# Well-known two-character surnames that friso's list lacks.
EXTRA_COMPOUND_SURNAMES = ("司马", "夏侯", "端木", "公孙", "慕容", "尉迟", "宇文", "独孤",
                           "轩辕", "钟离", "南宫", "澹台")

DEFAULT_FRISO = "/usr/share/friso/dict/UTF-8"
DEFAULT_JIEBA = "/usr/lib/python3/dist-packages/jieba"
DEFAULT_CONTEXT = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                               "..", "..", "data", "name-context.txt")


class SourceError(Exception):
    """A source is missing or malformed; the message says what to do."""


# ------------------------------------------------------------------ reading

def need_file(path, package):
    if not os.path.isfile(path):
        raise SourceError("%s is missing; install the Debian package %s "
                          "(apt-get install %s) or point the option at it"
                          % (path, package, package))
    return path


def parse_words(lines):
    """Core word list lines -> OrderedDict word -> (frequency, name count).

    The name count is the sum of the word's nr-family tag counts."""
    words = OrderedDict()
    for number, line in enumerate(lines, 1):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) < 2:
            raise SourceError("words line %d: expected word<TAB>frequency" % number)
        try:
            frequency = int(fields[1])
        except ValueError:
            raise SourceError("words line %d: '%s' is not a count" % (number, fields[1]))
        name_count = 0
        if len(fields) > 2:
            for item in fields[2].split(" "):
                tag, _, count = item.rpartition(":")
                if tag.startswith("nr") and count.isdigit():
                    name_count += int(count)
        old = words.get(fields[0], (0, 0))
        words[fields[0]] = (old[0] + frequency, old[1] + name_count)
    return words


def parse_lex(lines):
    """A friso .lex list -> its entries in file order, without comments,
    synonym parts ("word/syn,syn") or repeats."""
    seen, entries = set(), []
    for line in lines:
        entry = line.strip().split("/")[0].strip()
        if not entry or entry.startswith("#") or entry in seen:
            continue
        seen.add(entry)
        entries.append(entry)
    return entries


def parse_model_table(text):
    """A jieba model file ("P={...}") -> the dictionary it holds."""
    start = text.find("P=")
    if start < 0:
        raise SourceError("no 'P=' table found")
    return ast.literal_eval(text[start + 2:].strip())


def parse_dict_names(lines, name_tags=NAME_TAGS, foreign_tag=FOREIGN_TAG):
    """jieba dict.txt lines -> (words tagged as person names, words tagged as
    transliterated names)."""
    names, foreign = [], []
    for line in lines:
        fields = line.split()
        if len(fields) >= 3:
            if fields[2] in name_tags:
                names.append(fields[0])
            elif fields[2] == foreign_tag:
                foreign.append(fields[0])
    return names, foreign


def parse_context_list(lines):
    """name-context.txt lines -> list of (word, role, per-1000)."""
    entries = []
    for number, line in enumerate(lines, 1):
        line = line.rstrip("\n")
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 3 or fields[1] not in ("K", "L", "M", "F", "G"):
            raise SourceError("context list line %d: expected word<TAB>K|L|M|F|G<TAB>per-1000"
                              % number)
        try:
            share = float(fields[2])
        except ValueError:
            raise SourceError("context list line %d: '%s' is not a number" % (number, fields[2]))
        entries.append((fields[0], fields[1], share))
    return entries


def read_lines(path):
    with open(path, encoding="utf-8") as handle:
        return handle.readlines()


# ------------------------------------------------------ the jieba model

def stationary(trans, rounds=150):
    """Long-run share of each state of a Markov chain given as
    {state: {next: log probability}}."""
    states = sorted(set(trans) | {b for row in trans.values() for b in row})
    share = {s: 1.0 / len(states) for s in states}
    edges = [(a, b, math.exp(p)) for a, row in sorted(trans.items())
             for b, p in sorted(row.items()) if p > -1e30]
    for _ in range(rounds):
        nxt = dict.fromkeys(states, 0.0)
        for a, b, p in edges:
            nxt[b] += share[a] * p
        total = sum(nxt.values()) or 1.0
        share = {s: v / total for s, v in nxt.items()}
    return share


def normalised_emission(table):
    """{char: log probability} -> {char: probability} summing to 1."""
    probs = {c: math.exp(p) for c, p in table.items() if p > -1e30}
    total = sum(probs.values())
    return {c: p / total for c, p in probs.items()} if total > 0 else {}


class ModelStats:
    """What the jieba tagger model says about person names."""

    def __init__(self, start, trans, emit, tag="nr"):
        share = stationary(trans)
        word_starts = sum(v for s, v in share.items() if s[0] in "BS")
        b, s = share.get(("B", tag), 0.0), share.get(("S", tag), 0.0)
        # Share of word tokens that are names, and of names that are one
        # character (a bare surname).
        self.name_share = (b + s) / word_starts if word_starts else 0.0
        self.single_share = s / (b + s) if b + s else 0.0
        # Of the longer names, the share that stop after two characters.
        to_end = trans.get(("B", tag), {}).get(("E", tag), -1e100)
        self.two_char_share = math.exp(to_end) if to_end > -1e30 else 0.0
        # Share of clauses that open with a name.
        self.start_share = sum(math.exp(start.get((p, tag), -1e100)) for p in "BS")
        self.emit = {p: normalised_emission(emit.get((p, tag), {})) for p in "BMES"}
        self.state_share = {p: share.get((p, tag), 0.0) for p in "BMES"}

        self.word_emit = emit
        self.word_share = share

    def word_log_prob(self, word, tag):
        """ln P(word) under one tag's states of the model (B M.. E, or S)."""
        states = ["S"] if len(word) == 1 else ["B"] + ["M"] * (len(word) - 2) + ["E"]
        share = self.word_share.get((states[0], tag), 0.0)
        if share <= 0.0:
            return None
        score = math.log(share)
        for state, char in zip(states, word):
            value = self.word_emit.get((state, tag), {}).get(char)
            if value is None or value < -1e30:
                return None
            score += value
        return score

    def name_margin(self, word):
        """How much likelier the model finds word as a person name than as
        anything else, in nats; None when it cannot spell it as a name."""
        tags = {tag for (_, tag) in self.word_emit}
        best_name = best_other = None
        for tag in tags:
            score = self.word_log_prob(word, tag)
            if score is None:
                continue
            if tag.startswith("nr"):
                best_name = score if best_name is None else max(best_name, score)
            else:
                best_other = score if best_other is None else max(best_other, score)
        if best_name is None:
            return None
        return best_name - best_other if best_other is not None else float("inf")

    def surname_weight(self, char):
        # A surname opens a longer name or stands alone.
        return (self.state_share["B"] * self.emit["B"].get(char, 0.0) +
                self.state_share["S"] * self.emit["S"].get(char, 0.0))


# ----------------------------------------------------- dictionary names

class DictNames:
    """Which characters stand where in the dictionary's person names.

    jieba's name tags are loose: they also cover transliterations (乌斯曼),
    surname + title (王大哥), a name with a stray character (孔明乃) and
    plain compounds (安全带). So a listed name counts only when it starts
    with a surname, its first two characters are not a name of their own, and
    every given character is a given-name character: one of the friso lists
    (trusted), or one that at least MIN_GIVEN_TYPES names use beside a
    trusted character and that is neither a stop word nor a sound of foreign
    names. A fused given name (Y) or surname + first character (X) needs
    trusted characters where the fusion hides them."""

    def __init__(self, names, singles, compounds, core_words, trusted=frozenset(),
                 foreign=frozenset(), stop=frozenset(), name_words=frozenset(),
                 not_given=frozenset()):
        self.surname = Counter()
        self.first = Counter()      # first of two given characters
        self.second = Counter()     # second of two given characters
        self.only = Counter()       # single given character
        self.given_words = Counter()   # two given characters that are a core word
        self.fused_heads = Counter()   # surname + first given character, a core word
        self.two_char = self.three_char = 0
        parts = []
        beside_trusted = Counter()
        for name in names:
            surname, given = split_name(name, singles, compounds)
            if not surname or (len(name) == 3 and name[:2] in name_words):
                continue
            parts.append((surname, given))
            if len(given) == 2:
                for mine, other in (given, given[::-1]):
                    if other in trusted:
                        beside_trusted[mine] += 1
        self.given_chars = set(trusted) | {
            c for c, n in beside_trusted.items()
            if n >= MIN_GIVEN_TYPES and c not in stop and c not in foreign}
        for surname, given in parts:
            if not all(c in self.given_chars for c in given):
                continue
            self.surname[surname] += 1
            if len(given) == 1:
                self.only[given] += 1
                self.two_char += 1
                continue
            self.three_char += 1
            self.first[given[0]] += 1
            self.second[given[1]] += 1
            if given in core_words:
                if all(c in trusted for c in given) and given not in not_given:
                    self.given_words[given] += 1
            elif (len(surname) == 1 and given[0] in trusted and given[1] in trusted and
                  surname + given[0] in core_words):
                self.fused_heads[surname + given[0]] += 1

    def given_share(self):
        """Of the names with two given characters: the share whose given
        name is one core word (Y) and whose surname and first character are
        one (X)."""
        if not self.three_char:
            return 0.0, 0.0
        return (sum(self.given_words.values()) / self.three_char,
                sum(self.fused_heads.values()) / self.three_char)


def split_name(name, singles, compounds):
    """A Chinese-looking name -> (surname, given part); ('', '') when the
    word does not start with a surname or is too long or short for a name."""
    if not all(is_han(c) for c in name):
        return "", ""
    if len(name) in (3, 4) and name[:2] in compounds:
        return name[:2], name[2:]
    if len(name) in (2, 3) and name[0] in singles:
        return name[0], name[1:]
    return "", ""


def foreign_chars(names, foreign_names, singles, compounds, trusted, ratio=FOREIGN_RATIO):
    """Characters that mostly spell foreign names: those the transliterated
    names use at least ratio times as often as Chinese names use them in the
    given part. Characters in trusted (the given-name lists) never are."""
    in_foreign = Counter(c for name in foreign_names for c in set(name))
    in_given = Counter()
    for name in names:
        surname, given = split_name(name, singles, compounds)
        in_given.update(set(given))
    return {c for c, n in in_foreign.items()
            if c not in trusted and n >= ratio * in_given[c]}


def translit_pieces(words, foreign_names, trusted, bound, log_ratio=TRANSLIT_LOG_RATIO,
                    min_names=TRANSLIT_MIN_NAMES, max_free=TRANSLIT_MAX_FREE, places=frozenset(),
                    edge_log_ratio=TRANSLIT_EDGE_LOG_RATIO, edge_min_names=TRANSLIT_EDGE_MIN_NAMES):
    """Words that can be pieces of a transliterated name -> T_STRONG or
    T_WEAK.

    Strong: single characters that transliterated names use far more than
    text at large does (尔, 斯, 卡). Weak: single characters that the
    dictionary knows only as parts of names or as bound morphemes and that
    given names or transliterations use (薇, 黛), and characters that
    transliterated names favour less clearly or that are too rare in them to
    be sure of (西, 什, 伽), which would otherwise be cut off the end of a
    name (西/萨尔); weak pieces join only inside a run that strong pieces
    hold. A word of several characters is a strong piece
    when the dictionary tags it as a name and all its characters are pieces,
    one at least strong (雷兹, 哈特), and so is a place name made of pieces,
    at least half of them strong: made of strong pieces only (巴尔, 德拉斯),
    or a rare one (瑞尔; a common place such as 古堡 is a word of its own):
    the same sounds spell people elsewhere, and a lone piece never becomes
    a name by itself."""
    in_names = Counter(c for name in foreign_names for c in name)
    in_text = Counter()
    for word, (frequency, _) in words.items():
        for c in word:
            in_text[c] += frequency
    name_chars = sum(in_names.values())
    text_chars = sum(in_text.values())
    pieces = {}
    if not name_chars or not text_chars:
        return pieces
    for c, n in in_names.items():
        if n < min_names or not is_han(c) or c not in words:
            continue
        ratio = (n / name_chars) / ((in_text[c] + 1) / text_chars)
        free = words[c][0] - words[c][1]
        if math.log(ratio) >= log_ratio and free < max_free:
            pieces[c] = T_STRONG
    for c in bound:
        if c not in pieces and (c in trusted or in_names[c]):
            pieces[c] = T_WEAK
    for c, n in in_names.items():
        if c in pieces or n < edge_min_names or not is_han(c) or c not in words:
            continue
        ratio = (n / name_chars) / ((in_text[c] + 1) / text_chars)
        if math.log(ratio) >= edge_log_ratio and words[c][0] - words[c][1] < max_free:
            pieces[c] = T_WEAK
    for word, (_, name_count) in words.items():
        if len(word) < 2 or not all(c in pieces for c in word):
            continue
        strong = sum(pieces[c] == T_STRONG for c in word)
        if ((name_count and strong) or
                (word in places and strong >= len(word) - strong and
                 (strong == len(word) or words[word][0] < RARE_PLACE))):
            pieces[word] = T_STRONG
    return pieces


def place_words(lines):
    """Words of several characters that the core word list tags as place
    names (ns)."""
    places = set()
    for line in lines:
        fields = line.rstrip("\n").split("\t")
        if line.startswith("#") or len(fields) < 3 or len(fields[0]) < 2:
            continue
        if any(item.rpartition(":")[0] == "ns" for item in fields[2].split(" ")):
            places.add(fields[0])
    return places


def bound_chars(lines):
    """Single Han characters the core word list tags only as name parts or
    bound morphemes (nr, nrf, g)."""
    bound = set()
    for line in lines:
        fields = line.rstrip("\n").split("\t")
        if line.startswith("#") or len(fields) < 3 or len(fields[0]) != 1 or not is_han(fields[0]):
            continue
        tags = {item.rpartition(":")[0] for item in fields[2].split(" ")}
        if tags and tags <= {"nr", "nrf", "g"}:
            bound.add(fields[0])
    return bound


def is_han(char):
    code = ord(char)
    return 0x3400 <= code <= 0x9FFF or 0xF900 <= code <= 0xFAFF or 0x20000 <= code <= 0x2FFFF


# ----------------------------------------------------------- estimating

def rank_weights(entries, allowed):
    """A ranked list -> {entry: weight} falling with the rank, for the
    entries in allowed."""
    return {e: 1.0 / (rank + LIST_RANK_OFFSET)
            for rank, e in enumerate(entries) if e in allowed}


def normalise(weights):
    total = sum(weights.values())
    return {k: v / total for k, v in weights.items() if v > 0} if total > 0 else {}


def mix(parts, allowed):
    """Mixes (weight, {key: value}) distributions over the allowed keys; each
    part is renormalised over those keys first, and an empty part gives its
    weight to the others."""
    result = Counter()
    used = 0.0
    for weight, dist in parts:
        part = normalise({k: v for k, v in dist.items() if k in allowed})
        if not part:
            continue
        used += weight
        for key, value in part.items():
            result[key] += weight * value
    return {k: v / used for k, v in result.items()} if used else {}


def apportion(total, dist):
    """Splits an integer total by a distribution; largest remainders get the
    leftover units, ties broken by key, so the result is deterministic."""
    if total <= 0 or not dist:
        return {}
    raw = {k: total * p for k, p in dist.items()}
    counts = {k: int(math.floor(v)) for k, v in raw.items()}
    left = total - sum(counts.values())
    for key in sorted(raw, key=lambda k: (counts[k] - raw[k], k))[:left]:
        counts[key] += 1
    return {k: v for k, v in counts.items() if v > 0}


def cap_roles(roles, frequency, limit):
    """Scales a word's name-role counts down so that together they stay within
    limit, then gives the rest of the frequency to A."""
    named = sum(roles.values())
    if named > limit:
        scale = limit / named
        roles = {r: int(c * scale) for r, c in roles.items()}
    roles = {r: c for r, c in roles.items() if c > 0}
    rest = frequency - sum(roles.values())
    if rest > 0:
        roles["A"] = rest
    return roles


def name_shapes(n_split, model, given_word_share, fused_head_share, prefix_share, suffix_share):
    """How the names that reach the tagger in pieces are built, as counts:
    bare surname, prefix + surname, surname + suffix, surname + single given
    character, and the three kinds of surname + two given characters.
    prefix_share and suffix_share are shares of all split names."""
    single = n_split * model.single_share
    longer = n_split - single
    two = longer * model.two_char_share
    three = longer - two
    prefixed = n_split * prefix_share
    suffixed = n_split * suffix_share
    shapes = {
        "single": single,
        "F B": prefixed,
        "B G": suffixed,
        "B E": max(0.0, two - prefixed - suffixed),
        "B Y": three * given_word_share,
        "X D": three * fused_head_share,
        "B C D": three * max(0.0, 1.0 - given_word_share - fused_head_share),
    }
    return {k: int(round(v)) for k, v in shapes.items()}


def name_room(entry):
    """How much of a word's frequency may go to name roles; entry is the
    word's (frequency, person-name tag count)."""
    frequency, name_count = entry
    return int(frequency * (CAP if 2 * name_count >= frequency else OTHER_CAP))


def held_counts(target, dist, words):
    """Splits target by dist, but no word gets more than its name_room: the
    top surnames would otherwise need more bare uses than the dictionary has
    of them."""
    return {w: min(c, name_room(words[w])) for w, c in apportion(target, dist).items()
            if name_room(words[w]) > 0}


def estimate(words, friso, model, dict_names, context_list, pieces=None):
    """The whole estimate. words is parse_words' result; friso a dict of the
    friso lists ('lname', 'dname1', 'dname2', 'sname', 'adorn'). Returns the
    roles of each word, the role pair counts, the role totals, notes about
    skipped input, and the figures behind the estimate."""
    notes = []
    for marker in (SENTENCE_BEGIN, SENTENCE_END):
        if marker not in words:
            raise SourceError("the core word list has no %s line; it must carry the sentence "
                              "markers %s and %s" % (marker, SENTENCE_BEGIN, SENTENCE_END))
    total = sum(f for f, _ in words.values())
    chars = {w for w in words if len(w) == 1 and is_han(w)}

    surnames = surname_list(friso, words)
    surname_set = set(surnames)
    singles = {s for s in surnames if len(s) == 1}
    compounds = {s for s in surnames if len(s) == 2}
    given_chars = dict_names.given_chars & chars
    trusted = set(friso["dname1"]) | set(friso["dname2"]) | set(friso["sname"])
    # Words whose own tags say they are mostly not names.
    plain_words = {w for w, (f, n) in words.items() if 2 * n < f}
    adorn = [a for a in friso["adorn"] if a in words]

    dists = {
        "B": mix([(MIX_MODEL, {s: model.surname_weight(s) for s in singles}),
                  (MIX_DICT, dict_names.surname),
                  (MIX_LIST, rank_weights(friso["lname"], surname_set))], surname_set),
        "C": mix([(MIX_MODEL, model.emit["M"]), (MIX_DICT, dict_names.first),
                  (MIX_LIST, rank_weights(friso["dname1"], given_chars))], given_chars),
        "D": mix([(MIX_MODEL, model.emit["E"]), (MIX_DICT, dict_names.second),
                  (MIX_LIST, rank_weights(friso["dname2"], given_chars))], given_chars),
        "E": mix([(MIX_MODEL, model.emit["E"]), (MIX_DICT, dict_names.only),
                  (MIX_LIST, rank_weights(friso["sname"], given_chars))], given_chars),
        "X": normalise(dict_names.fused_heads),
        "Y": normalise(dict_names.given_words),
        "F": normalise({a: model.emit["B"].get(a, 0.0) for a in adorn}),
    }

    # Whole names that are core words.
    roles = {}
    z_total = 0
    for word, (frequency, name_count) in words.items():
        if name_count and is_whole_name(word, singles, compounds, given_chars, trusted,
                                        plain_words):
            roles.setdefault(word, Counter())["Z"] += min(name_count, frequency)
            z_total += min(name_count, frequency)

    # Names in pieces: what the model's name share leaves after the whole
    # names, shrunk to what the surnames' own frequencies can hold.
    n_names = int(round(total * model.name_share))
    n_split = max(n_names - z_total, int(n_names * MIN_SPLIT_SHARE))
    given_word_share, fused_head_share = dict_names.given_share()
    prefix_share = (1.0 - model.single_share) * sum(model.emit["B"].get(a, 0.0) for a in adorn)
    context = [(w, r, share) for w, r, share in context_list if w in words]
    for word, role, _ in context_list:
        if word not in words:
            notes.append("context word %s (%s) is not a core word; skipped" % (word, role))
    extra_prefix = sum(share for _, r, share in context if r == "F") / 1000.0
    suffix_share = sum(share for _, r, share in context if r == "G") / 1000.0
    shapes = name_shapes(n_split, model, given_word_share, fused_head_share,
                         prefix_share + extra_prefix, suffix_share)
    # The surnames' own frequencies hold only part of what the shapes ask
    # for; all the split names shrink by that part, so the shapes still fit.
    surname_target = sum(shapes[k] for k in ("single", "F B", "B G", "B E", "B Y", "B C D"))
    surname_counts = held_counts(surname_target, dists["B"], words)
    room = sum(surname_counts.values()) / surname_target if surname_target else 1.0
    n_split = int(round(n_split * room))
    shapes = name_shapes(n_split, model, given_word_share, fused_head_share,
                         prefix_share + extra_prefix, suffix_share)
    n_all = n_split + z_total

    for word, count in surname_counts.items():
        roles.setdefault(word, Counter())["B"] += count
    targets = {
        "C": shapes["B C D"],
        "D": shapes["B C D"] + shapes["X D"],
        "E": shapes["B E"],
        "X": shapes["X D"],
        "Y": shapes["B Y"],
        "F": int(round(n_split * prefix_share)),
    }
    for role in sorted(targets):
        for word, count in held_counts(targets[role], dists[role], words).items():
            roles.setdefault(word, Counter())[role] += count
    for word, role, share in context:
        base = n_split if role in ("F", "G") else n_all
        count = int(round(base * share / 1000.0))
        if count > 0:
            roles.setdefault(word, Counter())[role] += count

    # Sentence markers: the begin marker is only S, the end marker only A.
    result = OrderedDict()
    for word, (frequency, _) in words.items():
        if word == SENTENCE_BEGIN:
            result[word] = {"S": frequency}
        elif word == SENTENCE_END:
            result[word] = {"A": frequency}
        elif word in roles:
            result[word] = cap_roles(dict(roles[word]), frequency, name_room(words[word]))
        if pieces and word in pieces and word not in (SENTENCE_BEGIN, SENTENCE_END):
            entry = result.setdefault(word, {"A": frequency})
            entry["T"] = pieces[word]
        name_count = words[word][1]
        if len(word) > 1 and name_count and 2 * name_count >= frequency and "Z" not in roles.get(word, {}):
            margin = model.name_margin(word)
            if margin is not None and margin >= NAME_MARGIN:
                result.setdefault(word, {"A": frequency})["N"] = 1
    role_totals = Counter()
    for entry in result.values():
        role_totals.update({r: c for r, c in entry.items() if r != "T"})
    role_totals["A"] = total - sum(c for r, c in role_totals.items() if r != "A")

    trans = transitions(role_totals, model.start_share, total)
    facts = OrderedDict([
        ("total frequency", total), ("names", n_names), ("whole-word names", z_total),
        ("room for surnames", round(room, 3)), ("split names", n_split), ("shapes", shapes),
        ("two given characters one word (Y)", round(given_word_share, 3)),
        ("surname and first character one word (X)", round(fused_head_share, 3)),
        ("dictionary names 2/3 characters",
         "%d/%d" % (dict_names.two_char, dict_names.three_char))])
    return result, trans, role_totals, notes, facts


def is_whole_name(word, singles, compounds, given_chars, trusted, plain_words):
    """A core word that is a whole Chinese name: a surname and one or two
    given-name characters, three or four characters in all. Two-character
    words are left out: too many ordinary words look like one (文明). When
    part of the word is an ordinary word (贡献者, 黄金周), every given
    character must be in the trusted lists."""
    surname, given = split_name(word, singles, compounds)
    if len(word) < 3 or not surname or not all(c in given_chars for c in given):
        return False
    if word[:2] in plain_words or word[1:] in plain_words:
        return all(c in trusted for c in given)
    return True


def surname_list(friso, words):
    """Surnames that are core words, ranked: friso's list, then the compound
    surnames it lacks."""
    ranked = []
    for surname in list(friso["lname"]) + list(EXTRA_COMPOUND_SURNAMES):
        if surname in words and surname not in ranked:
            ranked.append(surname)
    return ranked


def transitions(totals, start_share, total):
    """Role pair counts from the role totals, following the name shapes.

    Inside a name every piece has one successor: F→B, B→C→D, X→D, B→E, B→G,
    B→Y. A name starts after a K word, an M word, the sentence begin or an
    ordinary word, and ends before an L word, an M word or an ordinary word;
    each start and end role takes its share of those by its own count."""
    get = lambda r: totals.get(r, 0)
    pairs = Counter()
    inside = {("F", "B"): get("F"), ("B", "C"): get("C"), ("C", "D"): get("C"),
              ("X", "D"): get("X"), ("B", "E"): get("E"), ("B", "G"): get("G"),
              ("B", "Y"): get("Y")}
    pairs.update({k: v for k, v in inside.items() if v > 0})

    starts = {"B": max(0, get("B") - get("F")), "F": get("F"), "X": get("X"), "Z": get("Z")}
    following = get("C") + get("E") + get("G") + get("Y")
    ends = {"B": max(0, get("B") - following), "D": get("D"), "E": get("E"), "G": get("G"),
            "Y": get("Y"), "Z": get("Z")}
    n_starts, n_ends = sum(starts.values()), sum(ends.values())
    sentences = get("S")
    from_sentence = min(int(round(sentences * start_share)), n_starts)
    before = {"K": get("K"), "M": get("M"), "S": from_sentence}
    before["A"] = max(0, n_starts - sum(before.values()))
    after = {"L": get("L"), "M": get("M")}
    after["A"] = max(0, n_ends - sum(after.values()))
    for role, count in sorted(starts.items()):
        for prev, prev_count in sorted(before.items()):
            pairs[(prev, role)] += int(round(prev_count * count / n_starts)) if n_starts else 0
    for role, count in sorted(ends.items()):
        for nxt, nxt_count in sorted(after.items()):
            pairs[(role, nxt)] += int(round(nxt_count * count / n_ends)) if n_ends else 0

    # K words open a sentence about as often as any word does.
    k_from_sentence = int(round(get("K") * sentences / total)) if total else 0
    pairs[("S", "K")] += k_from_sentence
    pairs[("A", "K")] += get("K") - k_from_sentence
    pairs[("L", "A")] += get("L")
    pairs[("S", "A")] += max(0, sentences - from_sentence - k_from_sentence)
    # Whatever an ordinary word is not followed by, it is followed by another.
    out_of_a = sum(c for (a, b), c in pairs.items() if a == "A")
    pairs[("A", "A")] += max(0, get("A") - out_of_a)
    return {k: v for k, v in pairs.items() if v > 0}


# ------------------------------------------------------------- writing

def format_roles(result):
    lines = ["# Person-name roles of core words, estimated by tools/sources/names.py",
             "# from friso-dict (Apache-2.0) and python3-jieba (MIT).",
             "# word<TAB>role:count ..."]
    for word, roles in result.items():
        items = " ".join("%s:%d" % (r, roles[r]) for r in ROLE_ORDER if roles.get(r))
        if items:
            lines.append("%s\t%s" % (word, items))
    return "\n".join(lines) + "\n"


def format_context(trans, totals):
    lines = ["# Person-name role pairs and role totals, estimated by",
             "# tools/sources/names.py from friso-dict (Apache-2.0) and",
             "# python3-jieba (MIT). role<TAB>role<TAB>count, then role<TAB>count."]
    order = {r: i for i, r in enumerate(ROLE_ORDER)}
    for (a, b) in sorted(trans, key=lambda p: (order[p[0]], order[p[1]])):
        lines.append("%s\t%s\t%d" % (a, b, trans[(a, b)]))
    for role in ROLE_ORDER:
        if totals.get(role, 0) > 0:
            lines.append("%s\t%d" % (role, totals[role]))
    return "\n".join(lines) + "\n"


def write(path, text):
    directory = os.path.dirname(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as handle:
        handle.write(text)


# ---------------------------------------------------------------- main

def load_sources(args):
    friso = {}
    for key, name in (("lname", "lex-lname.lex"), ("dname1", "lex-dname-1.lex"),
                      ("dname2", "lex-dname-2.lex"), ("sname", "lex-sname.lex"),
                      ("adorn", "lex-ln-adorn.lex"), ("stop", "lex-stopword.lex")):
        friso[key] = parse_lex(read_lines(need_file(os.path.join(args.friso, name), "friso-dict")))
    posseg = os.path.join(args.jieba, "posseg")
    tables = {}
    for name in ("prob_start.py", "prob_trans.py", "prob_emit.py"):
        path = need_file(os.path.join(posseg, name), "python3-jieba")
        with open(path, encoding="utf-8") as handle:
            try:
                tables[name] = parse_model_table(handle.read())
            except (SyntaxError, ValueError, SourceError) as error:
                raise SourceError("%s: cannot read the table (%s)" % (path, error))
    model = ModelStats(tables["prob_start.py"], tables["prob_trans.py"], tables["prob_emit.py"])
    dict_lines = read_lines(need_file(os.path.join(args.jieba, "dict.txt"), "python3-jieba"))
    context_list = parse_context_list(read_lines(need_file(args.context_list, "(our data/)")))
    return friso, model, parse_dict_names(dict_lines), context_list


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--words", required=True, help="core word list (word, frequency, tags)")
    parser.add_argument("--roles-out", required=True, help="roles-by-word.txt to write")
    parser.add_argument("--context-out", required=True, help="role-context.txt to write")
    parser.add_argument("--friso", default=DEFAULT_FRISO, help="friso UTF-8 dictionary folder")
    parser.add_argument("--jieba", default=DEFAULT_JIEBA, help="jieba package folder")
    parser.add_argument("--context-list", default=DEFAULT_CONTEXT,
                        help="words around names (default: data/name-context.txt)")
    args = parser.parse_args(argv)
    began = time.time()
    try:
        word_lines = read_lines(need_file(args.words, "(the core word list)"))
        words = parse_words(word_lines)
        friso, model, (names, foreign_names), context_list = load_sources(args)
        surnames = surname_list(friso, words)
        singles = {s for s in surnames if len(s) == 1}
        compounds = {s for s in surnames if len(s) == 2}
        trusted = set(friso["dname1"]) | set(friso["dname2"]) | set(friso["sname"])
        foreign = foreign_chars(names, foreign_names, singles, compounds, trusted)
        name_words = {w for w, (_, name_count) in words.items() if name_count}
        dict_names = DictNames(names, singles, compounds, set(words), trusted, foreign,
                               set(friso["stop"]), name_words, {w for w, _, _ in context_list})
        pieces = translit_pieces(words, foreign_names, trusted, bound_chars(word_lines),
                                 places=place_words(word_lines))
        result, trans, totals, notes, facts = estimate(words, friso, model, dict_names,
                                                       context_list, pieces)
    except SourceError as error:
        print("names.py: %s" % error, file=sys.stderr)
        return 1
    write(args.roles_out, format_roles(result))
    write(args.context_out, format_context(trans, totals))

    per_role = Counter(r for roles in result.values() for r in roles)
    print("names.py: %d words with roles, %d role pairs, %.1f s" %
          (len(result), len(trans), time.time() - began), file=sys.stderr)
    print("  model: names are %.2f%% of words, %.1f%% one character, %.1f%% of longer ones "
          "two characters, %.1f%% of clauses open with one"
          % (100 * model.name_share, 100 * model.single_share, 100 * model.two_char_share,
             100 * model.start_share), file=sys.stderr)
    for key, value in facts.items():
        print("  %s: %s" % (key, value), file=sys.stderr)
    print("  words per role: " + " ".join("%s=%d" % (r, per_role[r]) for r in ROLE_ORDER
                                          if per_role[r]), file=sys.stderr)
    print("  role totals: " + " ".join("%s=%d" % (r, totals[r]) for r in ROLE_ORDER
                                       if totals.get(r)), file=sys.stderr)
    for note in notes:
        print("  note: " + note, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
