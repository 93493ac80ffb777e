"""Tests of tools/sources/english.py on small inline inputs."""

import collections
import contextlib
import io
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "sources"))
import english  # noqa: E402

# A miniature WordNet in the real file formats.
DATA_NOUN = [
    "  1 This is a licence header line",
    "00000001 18 n 01 Einstein 0 001 @i 00000002 n 0000 | physicist",
    "00000002 18 n 01 physicist 0 000 | a scientist",
    "00000003 15 n 01 Paris 0 001 @i 00000004 n 0000 | the capital of France",
    "00000004 15 n 01 city 0 000 | a large town",
    "00000005 04 n 02 run 0 dash 0 000 | a race",
    "00000006 27 n 01 He 0 000 | helium",
    "00000007 14 n 01 NATO 0 000 | an alliance",
    "00000008 20 n 01 apple_tree 0 000 | a tree",
]
DATA_VERB = ['00000010 38 v 01 run 0 000 01 + 02 00 | move fast; "he runs home"']
DATA_ADJ = ["00000020 00 s 01 galore(ip) 0 001 & 00000021 a 0000 | plentiful"]
DATA_ADV = ["00000030 02 r 01 fast 0 000 | quickly"]
EXC = {"noun.exc": ["geese goose"], "verb.exc": ["ran run", "ran_off run_off"],
       "adj.exc": ["galore galore"], "adv.exc": []}
CNTLIST = ["run%2:38:00:: 1 10", "run%1:04:00:: 1 2", "paris%1:15:00:: 1 5"]
CLOSED = ["# function words", "the\tr", "he\tr", "to\tp u"]
COUNTS = collections.Counter({"runs": 3, "the": 4, "He": 2, "Paris": 1, "to": 5})


def synsets():
    return [s for s in map(english.parse_data_line, DATA_NOUN + DATA_VERB + DATA_ADJ + DATA_ADV)
            if s is not None]


def build():
    exceptions = [(english.EXC_TAG[name], *english.parse_exc_line(line))
                  for name in sorted(EXC) for line in EXC[name]]
    return english.build(synsets(), exceptions, [english.parse_cntlist_line(l) for l in CNTLIST],
                         english.parse_closed(CLOSED), COUNTS)


class ParseTest(unittest.TestCase):
    def test_data_line(self):
        self.assertIsNone(english.parse_data_line(DATA_NOUN[0]))
        einstein = english.parse_data_line(DATA_NOUN[1])
        self.assertEqual((18, "n", [("Einstein", 0)], True, "physicist"), tuple(einstein))
        run = english.parse_data_line(DATA_NOUN[5])
        self.assertEqual([("run", 0), ("dash", 0)], run.words)
        self.assertFalse(run.instance)
        adjective = english.parse_data_line(DATA_ADJ[0])
        self.assertEqual(("s", [("galore", 0)], False), (adjective.pos, adjective.words, adjective.instance))

    def test_exc_and_cntlist_lines(self):
        self.assertEqual(("axes", ["ax", "axis"]), english.parse_exc_line("axes ax axis"))
        self.assertEqual(("good", "s", 0, 12, 7),
                         english.parse_cntlist_line("good%5:00:12:nice:00 3 7"))

    def test_closed_list(self):
        closed = english.parse_closed(["# comment", "", "That\tr c", "that\tc d", "to\tp u\n"])
        self.assertEqual({"that": ["r", "c", "d"], "to": ["p", "u"]}, closed)
        for bad in ("the", "the\t", "two words\tm"):
            with self.assertRaises(ValueError):
                english.parse_closed([bad])

    def test_single_word(self):
        for lemma, single in (("run", True), ("well-known", True), ("o'clock", True),
                              ("a.m.", True), ("B-52", True), ("apple_tree", False),
                              ("New York", False), ("3D", False), ("", False)):
            self.assertEqual(single, english.is_single_word(lemma), lemma)


class MorphologyTest(unittest.TestCase):
    def test_base_candidates(self):
        for form, tag, base in (("flies", "n", "fly"), ("boxes", "n", "box"), ("women", "n", "woman"),
                                ("stopped", "v", "stop"), ("making", "v", "make"),
                                ("walked", "v", "walk"), ("bigger", "a", "big"),
                                ("happier", "a", "happy"), ("nicest", "a", "nice")):
            self.assertIn(base, english.base_candidates(form, tag), (form, tag))
        # Two-letter bases are letters and abbreviations, not inflections.
        for form, tag in (("as", "n"), ("is", "n"), ("bed", "v"), ("run", "d")):
            self.assertEqual([], english.base_candidates(form, tag), (form, tag))

    def test_name_tag(self):
        for written, lexfile, instance, tag in (
                ("Einstein", 18, True, "nr"), ("Catholic", 18, False, "nz"),
                ("Paris", 15, True, "ns"), ("Europe", 17, True, "ns"),
                ("Greenpeace", 14, True, "nt"), ("NATO", 14, False, "nt"),
                ("Jewry", 14, False, "nz"), ("Monday", 28, False, "nz")):
            self.assertEqual(tag, english.name_tag(written, lexfile, instance), written)

    def test_distribute(self):
        for total, weights, shares in ((12, {"n": 3, "v": 11}, {"n": 3, "v": 9}),
                                       (3, {"n": 3, "v": 11}, {"n": 1, "v": 2}),
                                       (0, {"n": 5, "v": 1}, {"n": 1, "v": 1}),
                                       (10, {"a": 1, "b": 1}, {"a": 5, "b": 5}),
                                       (11, {"b": 1, "a": 1}, {"a": 6, "b": 5})):
            self.assertEqual(shares, english.distribute(total, weights), (total, weights))


class TextTest(unittest.TestCase):
    def test_manual_page_text(self):
        roff = "\n".join(['.\\" a comment that must not count',
                          ".TH LS 1", ".SH DESCRIPTION",
                          "List \\fBfiles\\fR in the user\\(aqs \\fIdirectory\\fP\\(em sorted.",
                          "\\-a, \\-\\-all do not ignore entries"])
        self.assertEqual(["LS", "DESCRIPTION", "List", "files", "in", "the", "user", "directory",
                          "sorted", "a", "all", "do", "not", "ignore", "entries"],
                         english.tokenize(english.strip_roff(roff)))

    def test_tokenize_keeps_joined_words(self):
        self.assertEqual(["well-known", "don't", "John", "x"],
                         english.tokenize("well-known, don't; John's x--"))


class BuildTest(unittest.TestCase):
    def setUp(self):
        self.words, self.irregular, self.names = build()

    def test_words(self):
        # Tags share the count by how often tagged text used each part of
        # speech; inflections borrow the weights of their base.
        self.assertEqual((12, {"n": 3, "v": 9}), self.words["run"])
        self.assertEqual((3, {"n": 1, "v": 2}), self.words["runs"])
        self.assertEqual((4, {"r": 4}), self.words["the"])
        self.assertEqual((5, {"p": 3, "u": 2}), self.words["to"])
        self.assertEqual({"a"}, set(self.words["galore"][1]))
        self.assertEqual({"d"}, set(self.words["fast"][1]))
        self.assertEqual({"v"}, set(self.words["ran"][1]))
        for absent in ("einstein", "paris", "apple_tree", "geese", "Run"):
            self.assertNotIn(absent, self.words)

    def test_irregular_needs_single_words_and_a_known_base(self):
        self.assertEqual([("ran", "run")], self.irregular)

    def test_names(self):
        self.assertEqual({"Einstein": {"nr": 1}, "Paris": {"ns": 6}, "NATO": {"nt": 1}}, self.names)


class MainTest(unittest.TestCase):
    def run_main(self, *args):
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            code = english.main(list(args))
        return code, err.getvalue()

    def test_writes_the_same_files_every_run(self):
        with tempfile.TemporaryDirectory() as tmp:
            wordnet = Path(tmp, "wn")
            wordnet.mkdir()
            files = dict(EXC, **{"data.noun": DATA_NOUN, "data.verb": DATA_VERB, "data.adj": DATA_ADJ,
                                 "data.adv": DATA_ADV, "cntlist.rev": CNTLIST})
            for name, lines in files.items():
                Path(wordnet, name).write_text("".join(l + "\n" for l in lines))
            closed = Path(tmp, "closed.txt")
            closed.write_text("\n".join(CLOSED) + "\n")
            outputs = []
            for out in ("a", "b"):
                code, _ = self.run_main("--out-dir", str(Path(tmp, out)), "--wordnet", str(wordnet),
                                        "--closed", str(closed), "--no-man")
                self.assertEqual(0, code)
                outputs.append([Path(tmp, out, n).read_bytes()
                                for n in ("words.txt", "irregular.txt", "names.txt")])
            self.assertEqual(outputs[0], outputs[1])
            words, irregular, names = (b.decode().splitlines() for b in outputs[0])
            self.assertIn("run\t12\tv:9 n:3", words)
            self.assertIn("ran\trun", irregular)
            self.assertIn("Paris\tns:5", names)  # the glosses never name Paris

    def test_missing_wordnet_names_the_package(self):
        with tempfile.TemporaryDirectory() as tmp:
            code, err = self.run_main("--out-dir", tmp, "--wordnet", str(Path(tmp, "none")), "--no-man")
        self.assertEqual(1, code)
        self.assertIn("apt-get install wordnet-base", err)

    def test_manual_page_sources_are_checked(self):
        with tempfile.TemporaryDirectory() as tmp:
            info, docs = Path(tmp, "info"), Path(tmp, "doc")
            for package, listing, licence in (("pagesless", "/usr/share/doc/x\n", "GPL-2+"),
                                              ("relicensed", "", "Proprietary")):
                Path(docs, package).mkdir(parents=True)
                Path(docs, package, "copyright").write_text("License: %s\n" % licence)
                info.mkdir(exist_ok=True)
                Path(info, package + ":amd64.list").write_text(listing)
            for package, message in (("absent", "apt-get install absent"),
                                     ("relicensed", "no longer names the licence GPL-2+"),
                                     ("pagesless", "apt-get install --reinstall pagesless")):
                with self.assertRaises(english.SourceMissing) as caught:
                    english.man_pages([(package, "GPL-2+")], info, docs)
                self.assertIn(message, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
