"""Tests of tools/tavro_train.py on the small corpus beside this file (the
same 30 sentences as plain words, word/tag pairs and CoNLL-U)."""

import io
import os
import subprocess
import sys
import tempfile
import unittest
from contextlib import redirect_stderr
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tools"))
import tavro_train as tt  # noqa: E402

FIXTURE = os.path.join(REPO, "tests", "data", "fixture")
TAGGED = os.path.join(HERE, "corpus.tagged.txt")
PLAIN = os.path.join(HERE, "corpus.plain.txt")
CONLLU = os.path.join(HERE, "corpus.conllu")
TAGSET = tt.load_names(os.path.join(FIXTURE, "tagset.txt"))
SENTENCES = 30


def write(folder, name, text, mode="w"):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode, **({} if "b" in mode else {"encoding": "utf-8"})) as f:
        f.write(text)
    return path


def count(paths, fmt="auto", tag_map=None, default_tag=None, watcher=None):
    problems = tt.Problems(stream=io.StringIO())
    reader = tt.Reader(TAGSET, tag_map, problems, default_tag, progress=False)
    counts, formats = tt.count_corpus(paths, reader, fmt, watcher, progress=False)
    return counts, problems


class TempDir(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.tmp = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()


class FormatTest(TempDir):
    def test_detects_each_format(self):
        cases = [
            (PLAIN, "plain"), (TAGGED, "tagged"), (CONLLU, "conllu"),
            ("我们 去 北京 。\n", "plain"),
            ("我们/r 去/v 北京/ns 。/w\n", "tagged"),
            ("和/或 是 一个 词\n", "plain"),                        # one slash is not a tagged corpus
            ("# text = 你好\n1\t你好\t_\tINTJ\t_\t_\t0\troot\t_\t_\n\n", "conllu"),
            ("\ufeff北京/NR 大学/NN\n", "tagged"),                 # a BOM and foreign tags
        ]
        for i, (source, expected) in enumerate(cases):
            path = source if os.path.isabs(source) else write(self.tmp, "c%d.txt" % i, source)
            with self.subTest(source=source):
                self.assertEqual(tt.detect_format(path), expected)


class CountTest(TempDir):
    def test_three_formats_give_the_same_words_and_pairs(self):
        tagged, _ = count([TAGGED])
        for path in (PLAIN, CONLLU):
            other, problems = count([path])
            with self.subTest(path=path):
                self.assertEqual(other.words, tagged.words)
                self.assertEqual(other.pairs, tagged.pairs)
                self.assertEqual(problems.malformed + problems.skipped_words, 0)

    def test_counts_markers_and_tags(self):
        counts, _ = count([TAGGED])
        self.assertEqual(counts.sentences, SENTENCES)
        self.assertEqual(counts.words[tt.BEGIN], SENTENCES)
        self.assertEqual(counts.words["北京"], 4)
        self.assertEqual(counts.tags["了"], {"u": 3, "y": 2})
        self.assertEqual(counts.pairs[(tt.BEGIN, "记者")], 2)
        self.assertEqual(counts.pairs[("。", tt.END)], 25)
        self.assertEqual(counts.pairs[("北京", "大学")], 3)
        self.assertEqual(sum(c for (a, _), c in counts.pairs.items() if a == tt.BEGIN), SENTENCES)
        self.assertEqual(sum(c for (_, b), c in counts.pairs.items() if b == tt.END), SENTENCES)
        # Tag order: every sentence starts at begin and stops at end.
        self.assertEqual(counts.pos_pairs[("begin", "n")], 9)
        self.assertEqual(counts.pos_pairs[("w", "end")], 30)
        self.assertEqual(counts.pos_freq["begin"], SENTENCES)
        self.assertEqual(counts.pos_freq["end"], SENTENCES)
        self.assertEqual(counts.pos_freq["ns"], sum(c["ns"] for c in counts.tags.values()))

    def test_conllu_maps_upos_and_skips_ranges_and_empty_nodes(self):
        counts, _ = count([CONLLU])
        self.assertEqual(counts.tags["王小明"], {"nz": 2})   # PROPN
        self.assertEqual(counts.tags["看"], {"v": 2})
        self.assertEqual(counts.tags["的"], {"u": 8})        # PART
        self.assertNotIn("走走", counts.words)                # range 9-10
        self.assertNotIn("读", counts.words)                  # empty node 3.1

    def test_auxiliaries_and_subordinators_have_tags_where_the_tag_set_does(self):
        conllu = write(self.tmp, "aux.conllu", "1\t了\t_\tAUX\t_\t_\t0\troot\t_\t_\n"
                       "2\t的\t_\tSCONJ\t_\t_\t1\tmark\t_\t_\n\n")
        ours = tt.load_names(os.path.join(REPO, "data", "tagset.txt"))
        for tagset, expected in ((ours, ["va", "cs"]), (TAGSET, ["v", "c"])):   # the fixture's has neither
            with self.subTest(tags=len(tagset)):
                reader = tt.Reader(tagset, None, tt.Problems(stream=io.StringIO()), progress=False)
                sentences = list(reader.sentences(conllu, "conllu"))
                self.assertEqual([tag for _, tag in sentences[0][0]], expected)

    def test_untagged_words_get_a_tag_only_when_asked(self):
        for default_tag, expected in ((None, {}), ("n", {"n": 4})):
            counts, _ = count([PLAIN], default_tag=default_tag)
            with self.subTest(default_tag=default_tag):
                self.assertEqual(dict(counts.tags.get("北京", {})), expected)
                self.assertEqual(counts.pos_pairs, {})       # a guessed tag orders nothing
                self.assertEqual(counts.tagged_sentences, 0)

    def test_tag_map_turns_foreign_tags_into_ours(self):
        mapping = write(self.tmp, "map.tsv", "# foreign\tours\nNR\tnr\nVV\tv\nPU\tw\n")
        corpus = write(self.tmp, "c.txt", "王小明/NR 说/VV 。/PU\n")
        counts, _ = count([corpus], tag_map=tt.load_tag_map(mapping, set(TAGSET)))
        self.assertEqual(counts.tags["王小明"], {"nr": 1})
        self.assertEqual(counts.pos_pairs[("nr", "v")], 1)
        bad = write(self.tmp, "bad.tsv", "NR\tnoun\n")
        with self.assertRaisesRegex(tt.TrainError, r"bad\.tsv:1: 'noun' is not a tag"):
            tt.load_tag_map(bad, set(TAGSET))


class RoleTest(TempDir):
    def roles(self, text):
        counts, _ = count([write(self.tmp, "c.txt", text)])
        return counts

    def test_names_split_into_characters_and_neighbours_get_roles(self):
        cases = [
            # sentence, role pairs in order
            ("记者/n 王小明/nr 说/v 。/w", "S K B C D L A A"),
            ("李华/nr 和/c 张伟/nr 。/w", "S B E M B E L A"),
            ("欧阳/nr 说/v", "S B E L A"),
            ("司马相如君/nr 说/v", "S A A A"),      # four characters or more: not a name
            ("Alice/nr 说/v", "S A A A"),             # not Chinese: not a name
            ("他/r 说/v", "S A A A"),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                counts = self.roles(text + "\n")
                roles = expected.split()
                self.assertEqual(counts.role_pairs, tt.Counter(zip(roles, roles[1:])))

    def test_role_files_and_name_characters_in_the_dictionary(self):
        counts = self.roles("记者/n 王小明/nr 说/v 。/w\n王/nr 来/v 了/y 。/w\n")
        src = tt.build_sources(counts, set(TAGSET))
        self.assertEqual(src.role_words["王"], {"B": 1, "A": 1})   # a name's surname, and a word
        self.assertEqual(src.role_words["记者"], {"K": 1})
        self.assertEqual(src.role_words[tt.BEGIN], {"S": 2})
        self.assertNotIn("来", src.role_words)                     # only A: left to the default
        self.assertEqual(src.words["小"], [1, {"nr": 1}])          # added, since roles need core words
        self.assertEqual(src.words["王"], [1, {"nr": 1}])          # the corpus word, not added again
        self.assertEqual(src.role_freq["A"], 7)   # 。 末##末, then 王 来 了 。 末##末

    def test_corpus_without_names_takes_the_base_roles(self):
        counts = self.roles("他/r 说/v 。/w\n")
        base = tt.read_sources(FIXTURE)
        src = tt.build_sources(counts, set(TAGSET), base)
        self.assertEqual(src.role_pairs, base.role_pairs)
        self.assertIn("说", src.role_words)
        self.assertNotIn("王", src.role_words)     # not a word of the new dictionary


    def test_named_corpus_keeps_the_base_flags(self):
        # The base flags 帕 as a piece of transliterated names and 杨柳 as a
        # name of its own; the corpus's own roles cannot tell either.
        counts = self.roles("记者/n 王小明/nr 说/v 。/w\n杨柳/n 帕/nr 来/v 。/w\n")
        base = tt.read_sources(FIXTURE)
        src = tt.build_sources(counts, set(TAGSET), base)
        self.assertEqual(src.role_words["杨柳"], {"A": 1, "N": 1})
        self.assertEqual(src.role_words["帕"]["T"], 2)
        self.assertEqual(src.role_words["记者"], {"K": 1})       # the corpus's roles stand
        self.assertNotIn("辛", src.role_words)                    # not a word of the new dictionary

class BuildTest(TempDir):
    def run_main(self, *args):
        err = io.StringIO()
        with redirect_stderr(err):
            code = tt.main(list(args))
        return code, err.getvalue()

    def test_build_writes_every_source_with_the_placeholders(self):
        out = os.path.join(self.tmp, "src")
        code, err = self.run_main("build", PLAIN, "--out", out, "--base", FIXTURE)
        self.assertEqual(code, 0, err)
        for name in tt.COPIED_FILES + ["words.txt", "bigrams.txt", "pos-context.txt",
                                       "roles-by-word.txt", "role-context.txt"]:
            self.assertTrue(os.path.isfile(os.path.join(out, name)), name)
        src = tt.read_sources(out)
        for word, _ in tt.PLACEHOLDERS:
            self.assertIn(word, src.words)
        self.assertEqual(src.words["。"], [25, {}])        # untagged: no tag list
        self.assertEqual(src.words["未##人"], [1, {"nr": 1}])
        self.assertEqual(list(src.words)[:2], [tt.BEGIN, tt.END])
        self.assertIn("30 sentences", err)

    def test_fixed_files_come_from_the_first_base_that_has_them(self):
        first, second, out = (os.path.join(self.tmp, name) for name in ("first", "second", "out"))
        write(first, "tagset.txt", "# first\n")
        write(first, "english/words.txt", "# first\n")
        for name in tt.COPIED_FILES:
            if name not in ("charset.txt", "english/names.txt"):
                write(second, name, "# second\n")
        self.assertEqual(tt.copy_fixed_files([first, second], out), ["charset.txt", "english/names.txt"])
        origins = (("tagset.txt", "first"), ("english/words.txt", "first"), ("roles.txt", "second"))
        for name, origin in origins:
            with open(os.path.join(out, name), encoding="utf-8") as f:
                self.assertEqual(f.read(), "# %s\n" % origin)

    def test_missing_fixed_files_are_a_warning_and_stop_a_data_build(self):
        default = os.path.join(self.tmp, "default")
        for name in ("tagset.txt", "roles.txt"):
            with open(os.path.join(FIXTURE, name), encoding="utf-8") as f:
                write(default, name, f.read())
        out = os.path.join(self.tmp, "src")
        with mock.patch.object(tt, "DEFAULT_BASE", default):
            code, err = self.run_main("build", TAGGED, "--out", out, "--quiet")
            self.assertEqual(code, 0, err)
            self.assertIn("warning: no base has Configure.xml, charset.txt, names.fsa.txt", err)
            code, err = self.run_main("build", TAGGED, "--out", out, "--data", os.path.join(self.tmp, "D"))
        self.assertEqual(code, 1)
        self.assertIn("error: no base has Configure.xml", err)


class AdaptTest(TempDir):
    def make_base(self):
        base = os.path.join(self.tmp, "base")
        write(base, "words.txt", "# tiny base\n始##始\t10\tbegin:10\n末##末\t10\tend:10\n"
              "甲\t50\tn:50\n乙\t40\tv:40\n甲乙\t20\tn:20\n甲\t10\tn:10\n")   # 甲 twice: merged
        write(base, "bigrams.txt", "甲\t乙\t5\n甲乙\t甲\t3\n")
        write(base, "pos-context.txt", "n\tv\t3\nv\t7\n")
        write(base, "roles-by-word.txt", "甲\tB:4 A:6\n")
        write(base, "role-context.txt", "B\tA\t4\n")
        write(base, "notes/extra.txt", "kept as it is\n")
        return base

    def test_scaled_merge_and_split_words(self):
        base = self.make_base()
        corpus = write(self.tmp, "c.txt", "甲/n 乙/v\n甲/n 乙/v\n丙/a\n")
        src = tt.read_sources(base)
        self.assertEqual(src.total(), 120)
        watcher = tt.SplitWatcher(src.words)
        counts, _ = count([corpus], watcher=watcher)
        # f = W * base total / corpus total = 0.5 * 120 / 5 = 12
        merged, factor, down = tt.adapt_sources(src, counts, 0.5, watcher.split, set(TAGSET))
        self.assertEqual(factor, 12)
        self.assertEqual(merged.words["甲"], [60 + 2 * 12, {"n": 60 + 2 * 12}])
        self.assertEqual(merged.words["丙"], [12, {"a": 12}])
        self.assertEqual(merged.words[tt.BEGIN], [10 + 3 * 12, {"begin": 46}])
        self.assertEqual(list(merged.words)[:5], [tt.BEGIN, tt.END, "甲", "乙", "丙"])
        # 甲乙 split twice, never together: 20 - 2 * 12 leaves nothing, so
        # the word goes, and its pairs with it.
        self.assertEqual(down, [("甲乙", 20, 0)])
        self.assertNotIn("甲乙", merged.words)
        self.assertNotIn(("甲乙", "甲"), merged.bigrams)
        self.assertEqual(merged.bigrams[("甲", "乙")], 5 + 24)
        self.assertEqual(merged.bigrams[(tt.BEGIN, "丙")], 12)
        self.assertEqual(merged.pos_pairs[("n", "v")], 3 + 24)
        self.assertEqual(merged.pos_freq["v"], 7 + 24)
        self.assertEqual(merged.pos_freq["n"], 3 + 24)          # row sum when the base gave none
        self.assertEqual(merged.role_words["甲"], {"B": 4, "A": 6 + 24})
        self.assertEqual(merged.role_pairs[("B", "A")], 4)

    def test_base_tags_move_onto_the_tags_the_corpus_uses(self):
        src = tt.Sources()
        for word, freq, tags in (("甲", 60, {"n": 60}), ("乙", 40, {"vn": 40}), ("丙", 30, {"vn": 30}),
                                 ("丁", 20, {"f": 20}), ("戊", 8, {"vn": 4, "n": 4}), ("己", 9, {"a": 9}),
                                 ("庚", 5, {"vn": 5}), ("辛", 5, {"vn": 5})):
            src.add_word(word, freq, tags)
        src.pos_pairs.update({("n", "vn"): 9, ("vn", "f"): 3})
        src.pos_freq.update({"n": 9, "vn": 3})
        conllu = "".join("1\t%s\t_\t%s\t_\t_\t0\troot\t_\t_\n\n" % item for item in
                         [("甲", "NOUN"), ("乙", "NOUN"), ("乙", "NOUN"), ("乙", "NOUN"), ("乙", "VERB"),
                          ("庚", "NOUN"), ("辛", "NOUN"), ("辛", "NOUN")] + [("己", "ADJ")] * 31 + [("己", "NOUN")])
        counts, _ = count([write(self.tmp, "c.conllu", conllu)])
        upos = {"n": "NOUN", "vn": "VERB", "f": "NOUN", "a": "ADJ"}
        readings = tt.tag_readings(src, counts, upos)
        # vn: each word counts once, 乙 as n 3/4 and v 1/4, 庚 and 辛 as n,
        # 戊 not at all; the prior adds 5 to v, the corpus's tag of vn's
        # Universal POS tag. f is never seen: the prior alone. 己's one NOUN
        # in 32 is below the least share.
        self.assertEqual(readings["vn"], {"n": 2.75 / 8, "v": 5.25 / 8})
        self.assertEqual(readings["f"], {"n": 1.0})
        self.assertEqual(readings["a"], {"a": 1.0})
        tt.follow_corpus_tags(src, readings)
        self.assertEqual(src.words["丙"], [30, {"n": 10, "v": 20}])   # never in the corpus
        self.assertEqual(src.words["丁"], [20, {"n": 20}])
        self.assertEqual(src.words["戊"], [8, {"n": 5, "v": 3}])
        self.assertEqual(src.pos_pairs, {("n", "n"): 3 + 1, ("n", "v"): 6, ("v", "n"): 2})
        self.assertEqual(src.pos_freq, {"n": 9 + 1, "v": 2})

    def test_single_characters_follow_the_readings_of_single_characters(self):
        # The corpus writes the base's one-character nouns as suffixes (u)
        # and its longer nouns as nouns; unseen words follow their kind.
        src = tt.Sources()
        for word in ("市", "县", "省", "北京", "上海", "南京", "江", "长江"):
            src.add_word(word, 20, {"n": 20})
        src.add_word("跑步", 10, {"v": 10})
        conllu = "".join("1\t%s\t_\t%s\t_\t_\t0\troot\t_\t_\n\n" % item for item in
                         [("市", "PART"), ("县", "PART"), ("省", "NOUN"), ("北京", "NOUN"), ("上海", "NOUN"),
                          ("南京", "NOUN"), ("跑步", "VERB")])
        counts, _ = count([write(self.tmp, "c.conllu", conllu)])
        readings = tt.tag_readings(src, counts)
        single = tt.tag_readings(src, counts, select=lambda w: len(w) == 1)
        self.assertEqual(readings["n"], {"n": 9 / 11, "u": 2 / 11})
        self.assertEqual(single["n"], {"n": 6 / 8, "u": 2 / 8})   # the prior's 5 included
        # No one-character verb in the corpus: verbs keep the general reading.
        self.assertIn("v", readings)
        self.assertNotIn("v", single)
        tt.follow_corpus_tags(src, readings, single)
        self.assertEqual(src.words["江"][1], {"n": 15, "u": 5})
        self.assertEqual(src.words["长江"][1], {"n": 16, "u": 4})

    def test_placeholders_of_recognised_strings_keep_their_tags(self):
        src = tt.Sources()
        src.add_word("未##数", 100, {"m": 100})
        src.add_word("首批", 10, {"m": 10})
        tt.follow_corpus_tags(src, {"m": {"n": 0.75, "m": 0.25}})
        self.assertEqual(src.words["未##数"][1], {"m": 100})
        self.assertEqual(src.words["首批"][1], {"n": 8, "m": 3})

    def test_treebank_tags_take_the_base_tags_of_the_same_upos(self):
        src = tt.Sources()
        for word, tags in (("的", {"y": 100}), ("北京", {"ns": 50, "nz": 1}), ("人", {"n": 10}),
                           ("东西", {"nz": 3, "nt": 3})):
            src.add_word(word, sum(tags.values()), tags)
        upos = {"y": "PART", "ns": "PROPN", "nz": "PROPN", "nt": "PROPN", "n": "NOUN", "c": "CCONJ"}
        refine = tt.FineTags(src, upos)
        cases = [("的", "PART", "y"), ("的", "SCONJ", "c"),   # no SCONJ tag of 的: the plain one
                 ("北京", "PROPN", "ns"), ("人", "PART", "u"), ("新词", "NOUN", "n"),
                 ("东西", "PROPN", "nt")]                      # equal counts: name order
        conllu = "".join("1\t%s\t_\t%s\t_\t_\t0\troot\t_\t_\n\n" % (w, u) for w, u, _ in cases)
        reader = tt.Reader(TAGSET, None, tt.Problems(stream=io.StringIO()), progress=False, refine=refine)
        got = [sentence[0] for sentence, _ in reader.sentences(write(self.tmp, "c.conllu", conllu), "conllu")]
        self.assertEqual(got, [(w, tag) for w, _, tag in cases])

    def test_scale_rounds_and_keeps_every_seen_count(self):
        for count_, factor, expected in ((0, 5.0, 0), (1, 0.01, 1), (3, 0.5, 2), (7, 2.0, 14), (10, 0.25, 3)):
            with self.subTest(count=count_, factor=factor):
                self.assertEqual(tt.scale(count_, factor), expected)

    def test_adapt_command_keeps_base_files_and_can_skip_the_split_rule(self):
        base = self.make_base()
        corpus = write(self.tmp, "c.txt", "甲 乙\n")
        for extra, expected in (([], 0), (["--keep-split-words"], 20)):
            out = os.path.join(self.tmp, "out" + str(len(extra)))
            err = io.StringIO()
            with redirect_stderr(err):
                code = tt.main(["adapt", corpus, "--base", base, "--out", out] + extra)
            with self.subTest(extra=extra):
                self.assertEqual(code, 0, err.getvalue())
                self.assertTrue(os.path.isfile(os.path.join(out, "notes", "extra.txt")))
                self.assertEqual(tt.read_sources(out).words.get("甲乙", [0])[0], expected)
                self.assertIn("scale factor 60 (weight 1 x base total 120 / corpus total 2)", err.getvalue())

    def test_adapt_command_moves_base_tags_unless_told_to_keep_them(self):
        base = self.make_base()
        corpus = write(self.tmp, "c.txt", "乙/n 甲/n\n")   # tags 乙 n, never v
        # At this weight the corpus adds n:1 to the base's 乙 v:40.
        for extra, expected in (([], {"n": 41}), (["--keep-base-tags"], {"v": 40, "n": 1})):
            out = os.path.join(self.tmp, "out" + str(len(extra)))
            err = io.StringIO()
            with redirect_stderr(err):
                code = tt.main(["adapt", corpus, "--base", base, "--out", out, "--weight", "0.01"] + extra)
            with self.subTest(extra=extra):
                self.assertEqual(code, 0, err.getvalue())
                self.assertEqual(tt.read_sources(out).words["乙"][1], expected)

class WordContextTest(TempDir):
    def test_frequent_words_get_their_neighbours_tags(self):
        corpus = write(self.tmp, "c.txt", "甲/n 的/u 乙/n\n丙/v 的/c 乙/n\n甲/n 的/u\n丙/v\n")
        counts, _ = count([corpus])
        before, after, totals = tt.word_context(counts, min_count=3)
        # Only 的 is tagged three times; the sentence markers never count.
        self.assertEqual(before, {("的", "n", "u"): 2, ("的", "v", "c"): 1})
        self.assertEqual(after, {("的", "u", "n"): 1, ("的", "u", "end"): 1, ("的", "c", "n"): 1})
        self.assertEqual(totals, {"begin": 4, "n": 4, "u": 2, "v": 2, "c": 1})
        self.assertEqual(tt.word_context(counts, min_count=5)[:2], ({}, {}))

    def test_written_only_for_a_tagged_corpus(self):
        out = os.path.join(self.tmp, "src")
        for corpus, present in ((PLAIN, False), (TAGGED, True)):
            with self.subTest(corpus=os.path.basename(corpus)):
                err = io.StringIO()
                # The 30 sentences tag no word 30 times.
                with redirect_stderr(err), mock.patch.object(tt, "WORD_CONTEXT_MIN", 3):
                    code = tt.main(["build", corpus, "--out", out, "--base", FIXTURE, "--quiet"])
                self.assertEqual(code, 0, err.getvalue())
                path = os.path.join(out, "word-context.txt")
                self.assertEqual(os.path.isfile(path), present)
        with open(path, encoding="utf-8") as f:
            lines = [line.rstrip("\n").split("\t") for line in f if not line.startswith("#")]
        cells = [fields for fields in lines if len(fields) == 5]
        self.assertTrue(cells)
        for word, kind, tag, other, n in cells:
            self.assertIn(kind, ("before", "after"))
            self.assertIn(tag, TAGSET)
            self.assertIn(other, TAGSET)
            self.assertGreater(int(n), 0)


class StandardTest(TempDir):
    """adapt learns how the corpus cuts words it never shows."""

    def test_affixes_compounds_and_time_units_follow_the_corpus(self):
        base = os.path.join(self.tmp, "base")
        words = [("南京", 100, "ns"), ("台北", 100, "ns"), ("北京", 100, "ns"), ("市", 100, "n"),
                 ("南京市", 50, "ns"), ("台北市", 50, "ns"), ("北京市", 50, "ns"), ("大", 100, "a"),
                 ("体育", 100, "n"), ("用品", 100, "n"), ("体育用品", 30, "n"),
                 ("水果", 100, "n"), ("商店", 100, "n"), ("水果商店", 30, "n"),
                 ("一帆", 5, "n"), ("风顺", 5, "a"), ("一帆风顺", 30, "i"),
                 ("一路", 5, "n"), ("顺风", 5, "a"), ("一路顺风", 30, "i"),
                 ("年", 100, "q"), ("月", 100, "q")]
        write(base, "words.txt", "始##始\t10\tbegin:10\n末##末\t10\tend:10\n" + "".join(
            "%s\t%d\t%s:%d\n" % (w, n, t, n) for w, n, t in words))
        write(base, "bigrams.txt", "北京市\t大\t9\n")
        for name in ("pos-context.txt", "roles-by-word.txt", "role-context.txt"):
            write(base, name, "")
        write(base, "Configure.xml", "<TAVRO>\n  <Granularity>coarse</Granularity>\n</TAVRO>\n")
        text = ("南京 市 大\n台北 市 大\n台北 市\n体育 用品\n"
                "体育 用品\n体育 用品\n一帆风顺\n一帆风顺\n一帆风顺\n2009 年 8 月\n2010 年\n")
        # Tagged, every word a noun: the base's tags move onto the corpus's,
        # yet compounds are still judged by the tags they were counted by,
        # so the idiom 一路顺风 stays although idioms now read as nouns.
        tagged = "\n".join(" ".join(w + "/n" for w in line.split()) for line in text.splitlines()) + "\n"
        for name, corpus_text in (("plain", text), ("tagged", tagged)):
            with self.subTest(corpus=name):
                corpus = write(self.tmp, name + ".txt", corpus_text)
                out = os.path.join(self.tmp, "out-" + name)
                err = io.StringIO()
                with redirect_stderr(err):
                    self.assertEqual(tt.main(["adapt", corpus, "--base", base, "--out", out]), 0, err.getvalue())
                got = tt.read_sources(out)
                # 市 is always written apart, so 北京市 goes too, with its pairs;
                # noun compounds go like 体育用品; idioms stay, as 一帆风顺 does.
                for word in ("南京市", "北京市", "体育用品", "水果商店"):
                    self.assertNotIn(word, got.words)
                for word in ("一帆风顺", "一路顺风", "南京", "北京", "市"):
                    self.assertIn(word, got.words)
                self.assertNotIn(("北京市", "大"), got.bigrams)
                with open(os.path.join(out, "Configure.xml"), encoding="utf-8") as f:
                    self.assertIn("<Granularity>fine</Granularity>", f.read())
                self.assertIn("granularity fine (numbers and time units: 3 apart, 0 joined)", err.getvalue())

    def test_granularity_needs_evidence_and_is_added_when_missing(self):
        config = write(self.tmp, "Configure.xml", "<TAVRO>\n  <Log>on</Log>\n</TAVRO>\n")
        for text, expected in (("2009年 8月\n3日\n", "coarse"), ("2009 年\n", None)):
            with self.subTest(text=text):
                counts, _ = count([write(self.tmp, "c.txt", text)])
                self.assertEqual(tt.granularity_of(counts), expected)
        tt.set_config_value(config, "Granularity", "coarse")
        tt.set_config_value(config, "Granularity", "fine")
        with open(config, encoding="utf-8") as f:
            self.assertEqual(f.read(), "<TAVRO>\n  <Log>on</Log>\n  <Granularity>fine</Granularity>\n</TAVRO>\n")


class BadInputTest(TempDir):
    def test_bad_lines_and_words_are_reported_and_skipped(self):
        longest, too_long = "长" * 50, "长" * 51     # 100 and 102 bytes in GBK
        conllu = "1\t%s\t_\t%s\t_\t_\t0\troot\t_\t_\n"
        cases = [
            # corpus text, format, message, malformed lines, skipped words, sentences left
            ("我/r 好/a\n坏/ 了/u\n", "tagged", "c.txt:2: token '坏/' is not word/tag; line skipped", 1, 0, 1),
            ("我/r 好/a\n他/QQ\n", "tagged", "c.txt:2: unknown tag 'QQ'", 1, 0, 1),
            ("我 %s 好\n他 来\n" % too_long, "plain",
             "c.txt:1: word '%s' is longer than 100 bytes in GBK; word skipped" % too_long, 0, 1, 2),
            ("我 %s 好\n" % longest, "plain", "", 0, 0, 1),
            ("我 #话题 好\n", "plain", "word '#话题' starts with '#'", 0, 1, 1),
            ("我 \U0001F600 好\n", "plain", "has a character with no GBK form", 0, 1, 1),
            (conllu % ("你 好", "INTJ") + conllu.replace("1", "2", 1) % ("。", "PUNCT"),
             "conllu", "c.txt:1: word '你 好' contains a TAB or space; word skipped", 0, 1, 1),
            ("1\t你\t_\tINTJ\t_\n" + conllu.replace("1", "2", 1) % ("。", "PUNCT") + "\n" + conllu % ("好", "ADJ"),
             "conllu", "c.txt:1: expected 10 TAB-separated CoNLL-U columns; sentence skipped", 1, 0, 1),
            (conllu % ("你", "FOO") + "\n" + conllu % ("好", "ADJ"),
             "conllu", "c.txt:1: unknown UPOS 'FOO'; sentence skipped", 1, 0, 1),
        ]
        for text, fmt, message, malformed, skipped, sentences in cases:
            with self.subTest(text=text):
                counts, problems = count([write(self.tmp, "c.txt", text)], fmt)
                self.assertIn(message, "\n".join(problems.messages))
                self.assertEqual((problems.malformed, problems.skipped_words, counts.sentences),
                                 (malformed, skipped, sentences))

    def test_a_skipped_word_breaks_the_pairs_around_it(self):
        counts, _ = count([write(self.tmp, "c.txt", "我/r #x/n 好/a\n")])
        self.assertEqual(counts.pairs, tt.Counter({(tt.BEGIN, "我"): 1, ("好", tt.END): 1}))
        self.assertEqual(counts.pos_pairs, tt.Counter({("begin", "r"): 1, ("a", "end"): 1}))

    def test_unreadable_input_stops_with_a_clear_error(self):
        cases = [
            (b"\xe6\x88\x91 ok\n\xff\xfe bad\n", r"c\.txt:2: not valid UTF-8"),
            (b"", r"no sentences in .*c\.txt: the corpus is empty"),
            (b"\n  \n", r"no sentences in"),
            ("坏/ 了/u\n".encode(), r"the corpus is empty or every line was malformed"),
        ]
        for data, pattern in cases:
            with self.subTest(data=data):
                path = write(self.tmp, "c.txt", data, "wb")
                with self.assertRaisesRegex(tt.TrainError, pattern):
                    count([path], "tagged" if b"/" in data else "auto")
        with self.assertRaisesRegex(tt.TrainError, "missing.txt: cannot read"):
            count([os.path.join(self.tmp, "missing.txt")], "plain")


@unittest.skipUnless(os.environ.get("TAVRO_BUILD_DATA"), "TAVRO_BUILD_DATA names no tavro-build-data")
class EndToEndTest(TempDir):
    def test_builder_accepts_the_written_sources(self):
        train = os.path.join(REPO, "tools", "tavro-train")
        builder = os.environ["TAVRO_BUILD_DATA"]
        runs = [
            ["build", TAGGED, PLAIN, CONLLU, "--base", FIXTURE],
            ["adapt", TAGGED, CONLLU, "--base", FIXTURE, "--weight", "0.3"],
        ]
        for args in runs:
            out, data = os.path.join(self.tmp, args[0]), os.path.join(self.tmp, args[0] + "-Data")
            result = subprocess.run([train] + args + ["--out", out, "--data", data, "--builder", builder],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            with self.subTest(mode=args[0]):
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn("tavro-build-data: skipped", result.stderr)
                for name in ("CoreDict.pdat", "BiWord.big", "TAVRO.ctx", "TAVRO.wctx", "nr.role", "nr.ctx"):
                    self.assertTrue(os.path.isfile(os.path.join(data, name)), name)


if __name__ == "__main__":
    unittest.main()
