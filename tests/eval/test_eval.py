"""Tests of tools/tavro_eval.py on tiny inline files."""

import io
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest
from contextlib import redirect_stderr, redirect_stdout

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tools"))
import tavro_eval as te  # noqa: E402

try:
    te.load_jieba()
    HAVE_JIEBA = True
except te.EvalError:
    HAVE_JIEBA = False


class Folder(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def write(self, name, text, mode=0o644):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(path, mode)
        return path

    def read(self, name):
        with open(os.path.join(self.dir, name), encoding="utf-8") as f:
            return f.read()

    def main(self, *argv):
        out, err = io.StringIO(), io.StringIO()
        with redirect_stdout(out), redirect_stderr(err):
            try:
                status = te.main(list(argv))
            except SystemExit as e:
                status = e.code
        return status, out.getvalue(), err.getvalue()


class ScoreTest(Folder):
    def test_words_match_by_character_span(self):
        cases = [
            # gold, test, gold words, test words, correct
            ("中国 人民 站 起来 了", "中国 人民 站 起来 了", 5, 5, 5),
            ("中国 人民 站 起来 了", "中国人民 站起来 了", 5, 3, 1),
            ("中国 人民 站 起来 了", "中 国 人民 站起 来了", 5, 5, 1),
            # The same words in other places are not the same words.
            ("a b ab", "ab a b", 3, 3, 0),
            ("", "", 0, 0, 0),
        ]
        for gold, test, n_gold, n_test, n_correct in cases:
            with self.subTest(test=test):
                result = te.score([gold], [test])
                self.assertEqual((result.gold, result.test, result.correct),
                                 (n_gold, n_test, n_correct))
                if n_correct:
                    self.assertAlmostEqual(result.precision, n_correct / n_test)
                    self.assertAlmostEqual(result.recall, n_correct / n_gold)
                    p, r = result.precision, result.recall
                    self.assertAlmostEqual(result.f1, 2 * p * r / (p + r))
                else:
                    self.assertEqual(result.f1, 0.0)

    def test_oov_recall_counts_gold_words_missing_from_the_list(self):
        words = self.write("words.txt", "中国 100 ns\n人民\n\n")
        gold = self.write("gold.txt", "中国 人民 站 起来 了\n人民 万岁\n")
        test = self.write("test.txt", "中国人民 站起来 了\n人民 万 岁\n")
        status, out, err = self.main("score", gold, test, "--words", words)
        self.assertEqual((status, err), (0, ""))
        rows = dict(line.rsplit(None, 1) for line in out.splitlines())
        # gold 7 words, test 6, correct: 了 人民; OOV: 站 起来 了 万岁
        self.assertEqual((rows["gold words"], rows["test words"], rows["correct words"]),
                         ("7", "6", "2"))
        self.assertEqual(rows["precision"], "%.4f" % (2 / 6))
        self.assertEqual(rows["recall"], "%.4f" % (2 / 7))
        self.assertEqual(rows["F1"], "%.4f" % (2 * (2 / 6) * (2 / 7) / (2 / 6 + 2 / 7)))
        self.assertEqual(rows["OOV words"], "4")
        self.assertEqual(rows["OOV recall"], "0.2500")
        self.assertEqual(rows["IV recall"], "%.4f" % (1 / 3))

    def test_files_that_do_not_line_up_are_refused_naming_the_line(self):
        gold = self.write("gold.txt", "中国 人民\n站 起来 了\n")
        cases = [
            ("中国人民\n", "has 2 lines but"),
            ("中国人民\n站起来 吧\n", "line 2: the texts differ from character 4: "),
            ("中国 人\n站 起来 了\n", "line 1: the texts differ from character 4: "),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                test = self.write("test.txt", text)
                status, out, err = self.main("score", gold, test)
                self.assertEqual((status, out), (1, ""))
                self.assertIn(message, err)
                self.assertTrue(err.startswith("tavro-eval: "))

    def test_missing_or_non_utf8_input_is_a_clear_error(self):
        gold = self.write("gold.txt", "中国\n")
        bad = os.path.join(self.dir, "bad.txt")
        with open(bad, "wb") as f:
            f.write("中国\n".encode("utf-8") + "人民\n".encode("gbk"))
        for test, message in [(os.path.join(self.dir, "none.txt"), "cannot read"),
                              (bad, "bad.txt: line 2 is not UTF-8")]:
            status, _, err = self.main("score", gold, test)
            self.assertEqual(status, 1)
            self.assertIn(message, err)

    def test_bad_arguments_exit_2(self):
        for argv in [[], ["score", "only-one"], ["conllu", "x.conllu"], ["frobnicate"]]:
            with self.subTest(argv=argv):
                status, _, err = self.main(*argv)
                self.assertEqual(status, 2)
                self.assertIn("usage: tavro-eval", err)


class ConlluTest(Folder):
    def test_forms_become_raw_and_gold_lines(self):
        conllu = self.write("t.conllu", textwrap.dedent("""\
            # sent_id = 1
            # text = 我们学习。
            1\t我们\t我们\tPRON\t_\t_\t2\tnsubj\t_\tSpaceAfter=No
            2\t学习\t学习\tVERB\t_\t_\t0\troot\t_\tSpaceAfter=No|Translit=x
            3\t。\t。\tPUNCT\t_\t_\t2\tpunct\t_\t_

            1-2\t他的\t_\t_\t_\t_\t_\t_\t_\t_
            1\t他\t他\tPRON\t_\t_\t2\tnmod\t_\tSpaceAfter=No
            2\t的\t的\tPART\t_\t_\t3\tcase\t_\tSpaceAfter=No
            2.1\t是\t是\tAUX\t_\t_\t_\t_\t_\t_
            3\tNew York\tNew York\tPROPN\t_\t_\t0\troot\t_\t_
            4\tStory\tStory\tPROPN\t_\t_\t3\tflat\t_\t_
            """))
        raw, gold = os.path.join(self.dir, "raw.txt"), os.path.join(self.dir, "gold.txt")
        status, _, err = self.main("conllu", conllu, "--raw", raw, "--gold", gold)
        self.assertEqual(status, 0, err)
        # The running text keeps the treebank's spaces; a form's own blank is dropped.
        self.assertEqual(self.read("raw.txt"), "我们学习。\n他的NewYork Story\n")
        self.assertEqual(self.read("gold.txt"), "我们 学习 。\n他 的 NewYork Story\n")
        self.assertIn("2 sentences, 7 words", err)

    def test_a_broken_token_line_is_named(self):
        conllu = self.write("t.conllu", "1\t我\n二\t们\t_\n")
        status, _, err = self.main("conllu", conllu, "--raw", os.path.join(self.dir, "r"),
                                   "--gold", os.path.join(self.dir, "g"))
        self.assertEqual(status, 1)
        self.assertIn("line 2: bad token id", err)


FAKE_TAVRO = """#!/usr/bin/env python3
# Stands in for the tavro tool: records its arguments and splits each line of
# the input file into single characters, the way the tool's text output
# separates words (two spaces, one after the last word too).
import sys
with open(sys.argv[0] + ".args", "w", encoding="utf-8") as f:
    f.write(" ".join(sys.argv[1:]))
mode = open(sys.argv[0] + ".mode", encoding="utf-8").read().strip()
if mode == "fail":
    sys.stderr.write("tavro: no Data directory at 'x/Data'\\n")
    sys.exit(1)
with open(sys.argv[-1], encoding="utf-8") as f:
    lines = f.read().splitlines()
if mode == "short":
    lines = lines[:-1]
if mode == "names":
    # JSON records; 张伟 and 王五 are names, 李 alone is tagged as one too.
    import json
    tags = {"张伟": "nr", "王五": "nrf", "北京": "ns", "李": "nr"}
    for number, line in enumerate(lines, 1):
        pos = 0
        while pos < len(line):
            word = next((w for w in tags if line.startswith(w, pos)), line[pos])
            start = len(line[:pos].encode("utf-8"))
            sys.stdout.write(json.dumps({"word": word, "tag": tags.get(word, "x"), "start": start,
                                         "length": len(word.encode("utf-8")), "line": number},
                                        ensure_ascii=False) + "\\n")
            pos += len(word)
    sys.exit(0)
if mode == "english":
    # JSON records of space-separated words, but "New York" is one word.
    import json
    tags = {"The": "DT", "naïve": "JJ", "bug": "NN", "was": "VBD", "closed": "VBD", "in": "p",
            "New York": "ns", ".": "w", "It": "nx", "'s": "VBZ", "fine": "JJ"}
    for number, line in enumerate(lines, 1):
        pos = 0
        for word in line.replace("New York", "New~York").split(" "):
            word = word.replace("~", " ")
            start = len(line[:pos].encode("utf-8"))
            sys.stdout.write(json.dumps({"word": word, "tag": tags[word], "start": start,
                                         "length": len(word.encode("utf-8")), "line": number},
                                        ensure_ascii=False) + "\\n")
            pos += len(word) + 1
    sys.exit(0)
for line in lines:
    sys.stdout.write("".join(c + "  " for c in line) + "\\n")
"""


class TagSumTest(Folder):
    def report(self, name, upos, group, tokens, confusions):
        lines = ["sentences        2", "tokens           %d" % tokens,
                 "UPOS accuracy    %.4f  %d of %d" % (upos / tokens, upos, tokens),
                 "group accuracy   %.4f  %d of %d" % (group / tokens, group, tokens),
                 "most frequent group errors (gold group -> our group/fine tag):"]
        lines += ["  %-6s -> %-6s %d" % item for item in confusions]
        return self.write(name, "\n".join(lines) + "\n")

    def test_folds_add_up_by_counts_and_confusions_merge(self):
        a = self.report("a.txt", 7, 8, 10, [("CONJ", "PART/u", 1), ("NOUN", "VERB/v", 1)])
        b = self.report("b.txt", 20, 27, 30, [("NOUN", "VERB/v", 2), ("ADP", "NOUN/f", 1)])
        status, out, err = self.main("tag-sum", a, b, "--errors", "2")
        self.assertEqual(status, 0, err)
        # (7 + 20) / 40 and (8 + 27) / 40, not the mean of the two ratios.
        self.assertEqual(out.splitlines()[:3], ["tagged words   40", "UPOS accuracy  0.6750",
                                                "group accuracy 0.8750"])
        self.assertEqual([line.split() for line in out.splitlines()[4:]],
                         [["NOUN", "->", "VERB/v", "3"], ["ADP", "->", "NOUN/f", "1"]])

    def test_a_report_without_counts_is_refused(self):
        old = self.write("old.txt", "UPOS accuracy    0.7000\ngroup accuracy   0.8000\n")
        status, _, err = self.main("tag-sum", old)
        self.assertEqual(status, 1)
        self.assertIn("tavro-tag-eval report", err)


class RunTest(Folder):
    def assert_every_line_kept(self, lines, name):
        """A peer's output has a line per raw line, with the same text, and
        finds 北京 in the first."""
        got = self.read(name).split("\n")[:-1]
        self.assertEqual(len(got), len(lines))
        for line, segmented in zip(lines, got):
            self.assertEqual("".join(segmented.split()), "".join(line.split()))
        self.assertIn("北京", got[0].split())

    def fake_tavro(self, mode):
        path = self.write("tavro", FAKE_TAVRO, mode=0o755)
        self.write("tavro.mode", mode)
        return path

    def test_run_tavro_keeps_the_tools_words(self):
        raw = self.write("raw.txt", "中国人\n\nab\n")
        out = os.path.join(self.dir, "out.txt")
        tavro = self.fake_tavro("ok")
        status, _, err = self.main("run-tavro", raw, out, "--tavro", tavro, "-d", "/data/here")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("out.txt"), "中 国 人\n\na b\n")
        self.assertEqual(self.read("tavro.args"), "-d /data/here --format text " + raw)

    def test_run_tavro_reports_a_failing_or_short_tool(self):
        raw = self.write("raw.txt", "中国人\nab\n")
        out = os.path.join(self.dir, "out.txt")
        for mode, message in [("fail", "tavro failed (exit 1): tavro: no Data directory"),
                              ("short", "tavro wrote 1 lines for the 2 lines of")]:
            with self.subTest(mode=mode):
                status, _, err = self.main("run-tavro", raw, out, "--tavro", self.fake_tavro(mode))
                self.assertEqual(status, 1)
                self.assertIn(message, err)
        status, _, err = self.main("run-tavro", raw, out, "--tavro", self.dir)
        self.assertEqual(status, 1)
        self.assertIn("no tavro executable at", err)

    def test_names_are_scored_by_exact_span(self):
        gold = self.write("gold.txt", "[[张伟]]和[[李明]]在北京。\n\n她叫[[王五]]，李四\n")
        status, out, err = self.main("names", gold, "--tavro", self.fake_tavro("names"), "--show")
        self.assertEqual(status, 0, err)
        # Found: 张伟, 李 (inside 李明: wrong), 王五, 李 (of 李四: wrong).
        self.assertIn("gold names     3\nfound names    4\ncorrect        2\n", out)
        self.assertIn("precision      0.5000\nrecall         0.6667\n", out)
        self.assertIn("missed  1: 李明\nwrong   1: 李\n", out)
        self.assertIn("wrong   3: 李\n", out)
        self.assertEqual(self.read("tavro.args").split()[:3], ["--tags", "--format", "json"])

    def test_badly_marked_names_are_named_by_line(self):
        for text in ("好\n[[张伟\n", "[[]]好\n"):
            with self.subTest(text=text):
                gold = self.write("gold.txt", text)
                status, _, err = self.main("names", gold, "--tavro", self.fake_tavro("names"))
                self.assertEqual(status, 1)
                self.assertIn("line %d: a [[ without its ]]" % text.count("\n"), err)

    def test_english_tags_are_scored_by_span_then_tag_and_group(self):
        gold = self.write("gold.txt", "The/DT naïve/JJ bug/NN was/VBD closed/VBN in/IN New/NNP York/NNP ./.\n"
                                      "\nIt/PRP 's/VBZ fine/JJ ./.\n")
        status, out, err = self.main("english", gold, "--tavro", self.fake_tavro("english"), "--show")
        self.assertEqual(status, 0, err)
        # New and York lie under one word of the tool: both cut differently.
        # Same Penn tag: The, naive, bug, was, 's, fine. Same group besides:
        # closed (VBD for VBN), in and the two points (our p and w); It (our
        # nx, a Latin-letter string) has no group.
        self.assertIn("tokens           13\n"
                      "same span        0.8462  11 of 13\n"
                      "fine accuracy    0.4615  6 of 13\n"
                      "coarse accuracy  0.7692  10 of 13\n", out)
        self.assertIn("  PRON -> none/nx", out)
        self.assertIn("1: New/NNP -> (cut differently)\n1: York/NNP -> (cut differently)\n"
                      "3: It/PRP -> nx\n", out)
        self.assertEqual(self.read("tavro.args").split()[:3], ["--tags", "--format", "json"])

    def test_badly_tagged_english_is_named_by_line(self):
        for text, message in [("a/DT\nThe/DT bug\n", "line 2: 'bug' is not word/TAG"),
                              ("The/DT bug/NX\n", "line 1: 'NX' is not a Penn Treebank tag"),
                              ("/NN\n", "line 1: '/NN' is not word/TAG")]:
            with self.subTest(text=text):
                gold = self.write("gold.txt", text)
                status, _, err = self.main("english", gold, "--tavro", self.fake_tavro("english"))
                self.assertEqual(status, 1)
                self.assertIn(message, err)

    def test_the_shipped_english_set_reads_and_is_gbk(self):
        path = os.path.join(REPO, "tests", "data", "english", "sentences.txt")
        lines = te.read_lines(path)
        self.assertEqual(len(te.read_tagged(lines, path)), len(lines))
        for number, line in enumerate(lines, 1):
            with self.subTest(line=number):
                line.encode("gbk")

    @unittest.skipUnless(HAVE_JIEBA, "python3-jieba is not installed")
    def test_run_jieba_segments_every_line_both_ways(self):
        lines = ["我们在北京学习自然语言处理。", "", "他说 hello world"]
        raw = self.write("raw.txt", "\n".join(lines) + "\n")
        for extra in [[], ["--no-hmm"]]:
            with self.subTest(extra=extra):
                out = os.path.join(self.dir, "out.txt")
                status, _, err = self.main("run-jieba", raw, out, *extra)
                self.assertEqual(status, 0, err)
                self.assert_every_line_kept(lines, "out.txt")

    def test_friso_boundaries_are_laid_onto_the_raw_text(self):
        cases = [
            # (raw line, friso's words, words scored)
            ("他说GameInformer好", ["他", "说", "gameinformer", "好"], ["他", "说", "GameInformer", "好"]),
            ("说“好”了", ["说", "好", "了"], ["说", "“", "好", "”", "了"]),        # dropped marks
            ("密度127.2人", ["密度", "127127.2", "人"], ["密度", "127.2", "人"]),     # repeated digits
            ("a b", ["a", "b"], ["a", "b"]),
        ]
        for raw, words, expected in cases:
            with self.subTest(raw=raw):
                got = te.project_words(raw, words)
                self.assertEqual(got, expected)
                self.assertEqual("".join(got), "".join(raw.split()))

    @unittest.skipUnless(te.shutil.which("friso") and os.path.isfile(te.FRISO_INI),
                         "Debian's friso is not installed")
    def test_run_friso_gives_a_line_per_raw_line(self):
        lines = ["我们在北京学习自然语言处理。", "", "当《GameInformer》说“好”"]
        raw = self.write("raw.txt", "\n".join(lines) + "\n")
        out = os.path.join(self.dir, "out.txt")
        status, _, err = self.main("run-friso", raw, out)
        self.assertEqual(status, 0, err)
        self.assert_every_line_kept(lines, "out.txt")

    def test_the_command_scores_end_to_end(self):
        gold = self.write("gold.txt", "中国 人民\n")
        done = subprocess.run([os.path.join(REPO, "tools", "tavro-eval"), "score", gold, gold],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("F1             1.0000\n", done.stdout)


if __name__ == "__main__":
    unittest.main()
