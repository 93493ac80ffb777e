"""Measures the text analysis of the library: keywords, new words, fingerprints.

The commands are in tavro_eval.py (tavro-eval texts, pick, keywords,
newwords-draw, newwords-data, newwords, fingerprint); this module holds their
logic, so that the tests can drive it with a fake library.

Texts come from openly licensed Debian packages and are extracted here, the
same way on every machine (html.parser, sorted file lists, seeded draws):

- debian-reference: the Simplified Chinese Debian Reference
  (debian-reference-zh-cn, GPL-2+), one text per chapter;
- libreoffice-help: the Simplified Chinese LibreOffice help
  (libreoffice-help-zh-cn, MPL-2.0), one text per help page.

The library is called through ctypes with encoding 1 (UTF-8), so nothing here
depends on how the tavro tool prints its results.
"""

import ctypes
import glob
import html.parser
import os
import random
import re
import shutil
import subprocess

HERE = os.path.dirname(os.path.realpath(__file__))
REPO = os.path.dirname(HERE)


class AnalysisError(Exception):
    """Bad input or a failed step; tavro_eval turns it into one line on stderr."""


# ---------------------------------------------------------------- texts

SOURCES = {
    "debian-reference": ("/usr/share/debian-reference", "*.zh-cn.html", "debian-reference-zh-cn"),
    "libreoffice-help": ("/usr/share/libreoffice/help/zh-CN/text", "**/*.html", "libreoffice-help-zh-cn"),
}

# Elements whose text is not running text: page furniture, program and
# command listings, navigation. Inline code (a command name in a sentence)
# stays, or the sentence would lose a word.
SKIP_TAGS = {"head", "script", "style", "noscript", "header", "footer", "aside", "nav", "pre"}
SKIP_IDS = {"DonationFrame", "SearchFrame", "DEBUG", "Index", "Contents", "Bookmarks", "TopLeftHeader"}
SKIP_CLASSES = {"navheader", "navfooter", "toc", "screen", "programlisting"}
# Elements that end a line of text.
BLOCK_TAGS = {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "li", "dt", "dd", "td", "th", "tr",
              "br", "table", "blockquote", "title", "section"}
VOID_TAGS = {"br", "img", "meta", "link", "input", "hr", "area", "base", "col", "embed", "source", "wbr"}


class _TextParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self.skip = []   # [tag, depth] of the skipped element we are inside

    def handle_starttag(self, tag, attrs):
        if tag in VOID_TAGS:
            if tag == "br" and not self.skip:
                self.parts.append("\n")
            return
        if self.skip:
            if tag == self.skip[-1][0]:
                self.skip[-1][1] += 1
            return
        values = dict(attrs)
        classes = set((values.get("class") or "").split())
        if tag in SKIP_TAGS or values.get("id") in SKIP_IDS or classes & SKIP_CLASSES:
            self.skip.append([tag, 1])
        elif tag in BLOCK_TAGS:
            self.parts.append("\n")

    def handle_endtag(self, tag):
        if self.skip:
            if tag == self.skip[-1][0]:
                self.skip[-1][1] -= 1
                if self.skip[-1][1] == 0:
                    self.skip.pop()
            return
        if tag in BLOCK_TAGS:
            self.parts.append("\n")

    def handle_data(self, data):
        # A line break inside an element is only how the page was wrapped.
        if not self.skip:
            self.parts.append(data.replace("\n", " "))


def html_text(markup):
    """The running text of an HTML page: one line per block, blanks squeezed,
    empty lines dropped."""
    parser = _TextParser()
    parser.feed(markup)
    parser.close()
    lines = []
    for line in "".join(parser.parts).split("\n"):
        line = " ".join(line.split())
        if line:
            lines.append(line)
    return "\n".join(lines)


def source_files(name):
    """(text id, path) of every page of a source, in a fixed order."""
    if name not in SOURCES:
        raise AnalysisError("unknown source %s (known: %s)" % (name, ", ".join(sorted(SOURCES))))
    root, pattern, package = SOURCES[name]
    paths = sorted(glob.glob(os.path.join(root, pattern), recursive=True))
    if not paths:
        raise AnalysisError("no pages of %s under %s: apt-get install %s" % (name, root, package))
    result = []
    for path in paths:
        rel = os.path.relpath(path, root)
        text_id = re.sub(r"(\.zh-cn)?\.html$", "", rel).replace(os.sep, "_")
        result.append((text_id, path))
    return result


def write_texts(name, out_dir):
    """Extracts every page of a source into out_dir/ID.txt; returns the count."""
    os.makedirs(out_dir, exist_ok=True)
    count = 0
    for text_id, path in source_files(name):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = html_text(f.read())
        if not text:
            continue
        with open(os.path.join(out_dir, text_id + ".txt"), "w", encoding="utf-8", newline="\n") as f:
            f.write(text + "\n")
        count += 1
    return count


def read_texts(folder, ids=None):
    """(id, text) of the ID.txt files of a folder, sorted by id, or of the
    given ids in their order."""
    if ids is None:
        try:
            names = sorted(n for n in os.listdir(folder) if n.endswith(".txt"))
        except OSError as e:
            raise AnalysisError("cannot list %s: %s" % (folder, e.strerror or e))
        ids = [n[:-4] for n in names]
    result = []
    for text_id in ids:
        path = os.path.join(folder, text_id + ".txt")
        try:
            with open(path, encoding="utf-8") as f:
                result.append((text_id, f.read().rstrip("\n")))
        except OSError as e:
            raise AnalysisError("cannot read %s: %s" % (path, e.strerror or e))
    return result


HANZI = re.compile(r"[\u4e00-\u9fff]")


def hanzi_share(text):
    visible = sum(1 for c in text if not c.isspace())
    return len(HANZI.findall(text)) / visible if visible else 0.0


def pick(texts, count, seed, min_chars=0, max_chars=None, min_hanzi=0.0):
    """A seeded draw of ids among texts whose length (characters, line breaks
    not counted) lies in [min_chars, max_chars] and whose share of Chinese
    characters among the visible ones is at least min_hanzi. Texts with the
    same content count once (the first id). Returned in draw order."""
    seen = set()
    fit = []
    for text_id, text in texts:
        length = len(text.replace("\n", ""))
        if length < min_chars or (max_chars is not None and length > max_chars):
            continue
        if hanzi_share(text) < min_hanzi or text in seen:
            continue
        seen.add(text)
        fit.append(text_id)
    if len(fit) < count:
        raise AnalysisError("only %d texts qualify, %d asked" % (len(fit), count))
    return random.Random(seed).sample(fit, count)


def read_ids(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [line.split("#")[0].strip() for line in f if line.split("#")[0].strip()]
    except OSError as e:
        raise AnalysisError("cannot read %s: %s" % (path, e.strerror or e))


# ---------------------------------------------------------------- library

def parse_result(text):
    """The entries of a keyword or new-word result: (word, tag, score), tag
    and score None without weights. A result without any "#" holds no ranked
    entry (the library then gives back one fallback word), so it is empty."""
    if "#" not in text:
        return []
    entries = []
    for item in text.split("#")[:-1]:
        parts = item.rsplit("/", 2)
        if len(parts) == 3:
            try:
                entries.append((parts[0], parts[1], float(parts[2])))
                continue
            except ValueError:
                pass
        entries.append((item, None, None))
    return entries


def find_library(path=None):
    if path:
        if not os.path.isfile(path):
            raise AnalysisError("no library at %s" % path)
        return path
    built = os.path.join(REPO, "build", "libTAVRO.so")
    if os.path.isfile(built):
        return built
    raise AnalysisError("no build/libTAVRO.so: build it (cmake --build build) or give --lib PATH")


class Library:
    """The analysis calls of libTAVRO.so, initialised on a Data folder with
    UTF-8 text. One per process: the library has one initialisation."""

    def __init__(self, data_parent, lib_path=None):
        path = find_library(lib_path)
        try:
            lib = ctypes.CDLL(path)
        except OSError as e:
            raise AnalysisError("cannot load %s: %s" % (path, e))
        text, flag, number = ctypes.c_char_p, ctypes.c_bool, ctypes.c_int
        signatures = {
            "TAVRO_Init": ([text, number, text], number),
            "TAVRO_Exit": ([], flag),
            "TAVRO_GetLastErrorMsg": ([], text),
            "TAVRO_GetKeyWords": ([text, number, flag], text),
            "TAVRO_GetNewWords": ([text, number, flag], text),
            "TAVRO_FingerPrint": ([text], ctypes.c_uint),
            "TAVRO_NWI_Start": ([], flag),
            "TAVRO_NWI_AddMem": ([text], flag),
            "TAVRO_NWI_Complete": ([], flag),
            "TAVRO_NWI_GetResult": ([flag], text),
        }
        for name, (args, result) in signatures.items():
            function = getattr(lib, name)
            function.argtypes = args
            function.restype = result
        self.lib = lib
        if not lib.TAVRO_Init(data_parent.encode("utf-8"), 1, None):
            message = (lib.TAVRO_GetLastErrorMsg() or b"").decode("utf-8", "replace")
            raise AnalysisError("TAVRO_Init(%s) failed: %s" % (data_parent, message))

    @staticmethod
    def _text(raw):
        return (raw or b"").decode("utf-8", "replace")

    def keywords(self, text, limit, weights=False):
        return parse_result(self._text(self.lib.TAVRO_GetKeyWords(text.encode("utf-8"), limit, weights)))

    def new_words(self, text, limit, weights=False):
        return parse_result(self._text(self.lib.TAVRO_GetNewWords(text.encode("utf-8"), limit, weights)))

    def batch_new_words(self, texts, weights=False):
        """New words of all texts together (the batch functions)."""
        self.lib.TAVRO_NWI_Start()
        for text in texts:
            for line in text.split("\n"):
                if line.strip():
                    self.lib.TAVRO_NWI_AddMem(line.encode("utf-8"))
        self.lib.TAVRO_NWI_Complete()
        return parse_result(self._text(self.lib.TAVRO_NWI_GetResult(weights)))

    def fingerprint(self, text):
        return self.lib.TAVRO_FingerPrint(text.encode("utf-8"))


# ---------------------------------------------------------------- keywords

def jieba_keywords(texts, top=10):
    from tavro_eval import load_jieba   # shares the lookup of Debian's package
    load_jieba()
    import jieba.analyse
    return [list(jieba.analyse.extract_tags(text, topK=top)) for text in texts]


def compare_keywords(texts, ours, theirs):
    """Rows (id, length, our words, their words, overlap), one per text."""
    rows = []
    for (text_id, text), a, b in zip(texts, ours, theirs):
        rows.append((text_id, len(text.replace("\n", "")), a, b, len(set(a) & set(b))))
    return rows


def keyword_table(rows, source):
    out = ["| text | chars | TAVRO top 10 | jieba top 10 | overlap |",
           "| --- | ---: | --- | --- | ---: |"]
    for text_id, length, a, b, overlap in rows:
        out.append("| %s | %d | %s | %s | %d |" % (
            text_id, length, "、".join(a) or "(none)", "、".join(b) or "(none)", overlap))
    total = sum(r[4] for r in rows)
    pairs = sum(min(len(r[2]), len(r[3])) for r in rows)
    out.append("")
    out.append("Texts: %d from %s. Keywords found by both: %d in all, %.2f per text "
               "(%.0f %% of the shorter lists)." % (
                   len(rows), source, total, total / len(rows) if rows else 0.0,
                   100.0 * total / pairs if pairs else 0.0))
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- new words

def read_word_file(path):
    """The words.txt of the Data sources: (word, frequency, [tags]) per line."""
    entries = []
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                if not line.strip() or line.startswith("#"):
                    continue
                fields = line.rstrip("\n").split("\t")
                tags = [t.split(":")[0] for t in fields[2:]]
                entries.append((fields[0], fields[1] if len(fields) > 1 else "", tags))
    except OSError as e:
        raise AnalysisError("cannot read %s: %s" % (path, e.strerror or e))
    return entries


# Tag classes of the words that may be drawn: nouns, verbs, adjectives,
# idioms, fixed phrases, abbreviations and distinguishing words. A new-word
# finder looks for content words; function words, numbers and measure words
# made of frequent characters are not what it is meant to find.
CONTENT_TAGS = ("n", "v", "a", "i", "l", "j", "b", "z")
ALL_HANZI = re.compile(r"^[\u4e00-\u9fff]{2,}$")


def qualifying_words(entries, stop_words):
    """Words of two or more Chinese characters (so no placeholder, Latin or
    punctuation entry), not in the stop list, whose first tag is of a
    content class."""
    result = []
    for word, _, tags in entries:
        if not ALL_HANZI.match(word) or word in stop_words:
            continue
        if tags and tags[0].startswith(CONTENT_TAGS):
            result.append(word)
    return result


def word_counts(segmented_lines):
    counts = {}
    for line in segmented_lines:
        for word in line.split():
            counts[word] = counts.get(word, 0) + 1
    return counts


def draw_words(candidates, counts, count, seed, min_count=3):
    """A seeded draw of count words among the candidates that the intact
    library cuts out as words at least min_count times in the texts."""
    fit = sorted(w for w in set(candidates) if counts.get(w, 0) >= min_count)
    if len(fit) < count:
        raise AnalysisError("only %d words qualify, %d asked" % (len(fit), count))
    return sorted(random.Random(seed).sample(fit, count))


def remove_words(sources, out, removed):
    """Copies the Data sources without the removed words: their lines of
    words.txt and roles-by-word.txt and every pair of bigrams.txt that holds
    one. Returns the number of lines dropped per file."""
    removed = set(removed)
    if os.path.exists(out):
        shutil.rmtree(out)
    shutil.copytree(sources, out)
    dropped = {}
    for name, columns in (("words.txt", 1), ("roles-by-word.txt", 1), ("bigrams.txt", 2)):
        path = os.path.join(out, name)
        if not os.path.exists(path):
            continue
        kept, n = [], 0
        with open(path, encoding="utf-8") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if not line.startswith("#") and set(fields[:columns]) & removed:
                    n += 1
                    continue
                kept.append(line)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.writelines(kept)
        dropped[name] = n
    return dropped


def build_data(sources, data_dir, builder=None):
    builder = builder or os.path.join(REPO, "build", "tools", "tavro-build-data")
    if not os.access(builder, os.X_OK):
        raise AnalysisError("no data builder at %s: build the project first" % builder)
    done = subprocess.run([builder, sources, data_dir], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise AnalysisError("%s failed: %s" % (builder, done.stderr.decode("utf-8", "replace").strip()))


def read_judged(path):
    """Hand judgements of new words: "word<TAB>y" or "word<TAB>n" per line,
    '#' starts a comment."""
    judged = {}
    try:
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                line = line.split("#")[0].rstrip()
                if not line:
                    continue
                fields = line.split("\t")
                if len(fields) < 2 or fields[1] not in ("y", "n"):
                    raise AnalysisError("%s:%d: expected word<TAB>y or word<TAB>n" % (path, number))
                judged[fields[0]] = fields[1] == "y"
    except OSError as e:
        raise AnalysisError("cannot read %s: %s" % (path, e.strerror or e))
    return judged


def score_new_words(found, removed, top=200, top_precision=50, judged=None):
    """Recall of the removed words among the first `top` new words, and the
    precision of the first `top_precision`: a word counts as right when it is
    one of the removed words or judged a word by hand. Words of the top list
    that are neither removed nor judged are returned as unjudged, and the
    precision is then None."""
    words = [w for w, _, _ in found]
    head = words[:top]
    removed = set(removed)
    hits = [w for w in head if w in removed]
    first = words[:top_precision]
    judged = judged or {}
    unjudged = [w for w in first if w not in removed and w not in judged]
    right = sum(1 for w in first if w in removed or judged.get(w, False))
    precision = right / len(first) if first and not unjudged else None
    return {"found": len(words), "recall": len(hits) / len(removed) if removed else 0.0,
            "hits": hits, "first": first, "right": right, "precision": precision,
            "unjudged": unjudged}


# ---------------------------------------------------------------- fingerprint

# Full-width punctuation and its ASCII counterpart.
PUNCT_PAIRS = [("，", ","), ("。", "."), ("：", ":"), ("；", ";"), ("！", "!"), ("？", "?"),
               ("（", "("), ("）", ")")]
QUOTE_PAIRS = [("“", "「"), ("”", "」")]


PERTURBATIONS = ("space", "punct", "quote")


def perturb(text, rng, rate=0.3, kinds=PERTURBATIONS):
    """The text with whitespace and punctuation changed at random: each blank
    run may be doubled or dropped, each line break may become a blank, a blank
    may follow a punctuation mark, each full-width mark may turn into its ASCII
    counterpart (and back), and curly quotes may become corner quotes. Letters
    and Chinese characters are left as they are. kinds chooses among the
    blank changes ("space"), the marks ("punct") and the quotes ("quote")."""
    out = []
    full_to_ascii = dict(PUNCT_PAIRS)
    ascii_to_full = {b: a for a, b in PUNCT_PAIRS}
    quotes = dict(QUOTE_PAIRS)
    i = 0
    while i < len(text):
        c = text[i]
        if c.isspace() and "space" in kinds:
            j = i
            while j < len(text) and text[j].isspace():
                j += 1
            run = text[i:j]
            roll = rng.random()
            if "\n" in run and roll < rate:
                out.append(" ")
            elif roll < rate:
                out.append(run * 2)
            elif roll < 2 * rate and "\n" not in run and not (
                    0 < i and j < len(text) and text[i - 1].isascii() and text[j].isascii()):
                pass   # a blank between two Latin words stays: dropping it joins them
            else:
                out.append(run)
            i = j
            continue
        marks = "punct" in kinds
        if marks and c in full_to_ascii and rng.random() < rate:
            c = full_to_ascii[c]
        elif (marks and c in ascii_to_full and i > 0 and not text[i - 1].isascii()
              and rng.random() < rate):
            # Only after a Chinese character: a dot in 3.14 or a.b is no sentence mark.
            c = ascii_to_full[c]
        elif "quote" in kinds and c in quotes and rng.random() < rate:
            c = quotes[c]
        out.append(c)
        if ("space" in kinds and (c in full_to_ascii or c in ascii_to_full)
                and not (i + 1 < len(text) and text[i + 1].isascii() and text[i + 1].isalnum())
                and rng.random() < rate):
            out.append(" ")
        i += 1
    return "".join(out)


def fingerprint_checks(lib, trial_texts, unrelated_texts, seed, rate=0.3):
    """The three fingerprint measurements: repeat stability, stability under
    whitespace and punctuation changes, and collisions among unrelated texts."""
    repeat_same = sum(1 for t in trial_texts if lib.fingerprint(t) == lib.fingerprint(t))
    by_kind = {}
    for kinds in [PERTURBATIONS] + [(k,) for k in PERTURBATIONS]:
        rng = random.Random(seed)
        changed_same, changed = 0, 0
        for text in trial_texts:
            other = perturb(text, rng, rate, kinds=kinds)
            if other == text:
                other = perturb(text, rng, min(2 * rate, 1.0), kinds=kinds)
            changed += other != text
            changed_same += lib.fingerprint(text) == lib.fingerprint(other)
        by_kind["+".join(kinds)] = (changed_same, changed)
    changed_same, changed = by_kind["+".join(PERTURBATIONS)]
    prints = {}
    for text in unrelated_texts:
        prints.setdefault(lib.fingerprint(text), []).append(text)
    zero = len(prints.get(0, []))
    pairs = sum(len(v) * (len(v) - 1) // 2 for k, v in prints.items() if k != 0)
    colliding = [v for k, v in prints.items() if k != 0 and len(v) > 1]
    n = len(unrelated_texts)
    return {"trials": len(trial_texts), "repeat_same": repeat_same, "changed": changed,
            "changed_same": changed_same, "by_kind": by_kind,
            "unrelated": n, "zero": zero, "colliding_pairs": pairs, "collisions": colliding,
            "expected_pairs": n * (n - 1) / 2 / 2.0 ** 32}


def paragraphs(texts, min_chars):
    """The distinct lines of the texts that hold at least min_chars characters,
    as (id, line) with the id of the text and the line number."""
    seen, result = set(), []
    for text_id, text in texts:
        for number, line in enumerate(text.split("\n"), 1):
            if len(line) >= min_chars and line not in seen:
                seen.add(line)
                result.append(("%s:%d" % (text_id, number), line))
    return result


def shingles(text, n=5):
    squeezed = "".join(text.split())
    return {squeezed[i:i + n] for i in range(max(len(squeezed) - n + 1, 1))}


def pick_unrelated(texts, count, seed, min_chars=0, min_hanzi=0.0, overlap=0.5, n=5):
    """Like pick, but a text is passed over when it shares at least `overlap`
    of its character n-grams (counted in the smaller of the two sets) with a
    text already drawn: versions of one page, or two pages written from one
    template, are related texts, and they may rightly share a print. Returns
    the ids and the number of texts passed over."""
    seen, order = set(), []
    for text_id, text in texts:
        length = len(text.replace("\n", ""))
        if length >= min_chars and hanzi_share(text) >= min_hanzi and text not in seen:
            seen.add(text)
            order.append(text_id)
    random.Random(seed).shuffle(order)
    by_id = dict(texts)
    postings, sizes = {}, {}
    kept, passed = [], 0
    for text_id in order:
        grams = shingles(by_id[text_id], n)
        shared = {}
        for g in grams:
            for other in postings.get(g, ()):
                shared[other] = shared.get(other, 0) + 1
        if any(c >= overlap * min(len(grams), sizes[o]) for o, c in shared.items()):
            passed += 1
            continue
        kept.append(text_id)
        sizes[text_id] = len(grams)
        for g in grams:
            postings.setdefault(g, []).append(text_id)
        if len(kept) == count:
            return kept, passed
    raise AnalysisError("only %d unrelated texts found, %d asked" % (len(kept), count))
