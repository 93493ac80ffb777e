"""Tests of the text-analysis measurements (tools/tavro_analysis.py and the
commands of tools/tavro_eval.py that use it), with a fake library: they need
neither the Debian texts nor a built libTAVRO.so."""

import os
import random
import re
import sys
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from test_eval import Folder, te  # noqa: E402

ta = te.ta


class HtmlTextTest(unittest.TestCase):
    def test_running_text_only_one_line_per_block(self):
        page = """<html><head><title>T</title><script>var x = "脚本";</script></head><body>
        <header id="TopLeftHeader"><p>页眉导航</p></header>
        <div class="navheader">上一页</div>
        <h1>第 1 章 教程</h1>
        <p>我认为学习一个
        计算机系统，就像学习<code class="literal">ls</code>命令。</p>
        <pre class="screen">$ ls -l
        total 0</pre>
        <div id="DisplayArea"><p>第二段 &amp; 实体</p><ul><li>一</li><li>二</li></ul></div>
        <img src="a.png"><br>
        <div class="navfooter"><p>下一页</p><div><p>嵌套</p></div></div>
        <p>结尾</p></body></html>"""
        self.assertEqual(ta.html_text(page), "\n".join([
            "第 1 章 教程", "我认为学习一个 计算机系统，就像学习ls命令。", "第二段 & 实体", "一", "二",
            "结尾"]))


class ParseResultTest(unittest.TestCase):
    def test_entries_with_and_without_weights(self):
        cases = [
            ("", []),
            ("北京#大学#", [("北京", None, None), ("大学", None, None)]),
            ("研究/vn/12.35#引导程序/n_new/1.00#", [("研究", "vn", 12.35), ("引导程序", "n_new", 1.0)]),
            # A word with a slash in it: the tag and score are the last two fields.
            ("TCP/IP/nx/3.50#", [("TCP/IP", "nx", 3.5)]),
            # A single word without "#" is the library's fallback, not a ranking.
            ("的", []),
            ("的/uj/0.00", []),
        ]
        for text, entries in cases:
            with self.subTest(text=text):
                self.assertEqual(ta.parse_result(text), entries)


class PickTest(unittest.TestCase):
    TEXTS = [("a", "中文" * 200), ("b", "中文" * 200), ("c", "短"), ("d", "latin " * 100),
             ("e", "汉字\n" * 200), ("f", "文字" * 300), ("g", "说明" * 250)]

    def test_seeded_draw_within_bounds_and_once_per_content(self):
        first = ta.pick(self.TEXTS, 3, 7, min_chars=300, max_chars=3000, min_hanzi=0.5)
        self.assertEqual(first, ta.pick(self.TEXTS, 3, 7, min_chars=300, max_chars=3000, min_hanzi=0.5))
        # c is too short, d is Latin, b repeats a; e counts 400 characters without its line breaks.
        self.assertEqual(set(first) | set(ta.pick(self.TEXTS, 3, 8, 300, 3000, 0.5)) <= {"a", "e", "f", "g"},
                         True)
        self.assertEqual(sorted(ta.pick(self.TEXTS, 4, 1, 300, 3000, 0.5)), ["a", "e", "f", "g"])
        with self.assertRaisesRegex(ta.AnalysisError, "only 4 texts qualify, 5 asked"):
            ta.pick(self.TEXTS, 5, 1, 300, 3000, 0.5)

    def test_unrelated_draw_passes_over_near_duplicates(self):
        base = "软件包管理系统负责安装和删除软件包，并记录它们之间的依赖关系。"
        texts = [("a", base), ("b", base.replace("负责", "用来")), ("c", "内核在启动时挂载根文件系统并运行初始化程序。"),
                 ("d", "文本编辑器可以用来修改配置文件里的设置和选项。")]
        ids, passed = ta.pick_unrelated(texts, 3, 5, min_chars=10)
        self.assertEqual(passed, 1)
        self.assertEqual(len({"a", "b"} & set(ids)), 1)
        self.assertTrue({"c", "d"} <= set(ids))
        with self.assertRaisesRegex(ta.AnalysisError, "only 3 unrelated texts"):
            ta.pick_unrelated(texts, 4, 5, min_chars=10)


class DrawWordsTest(unittest.TestCase):
    def test_only_content_words_of_chinese_characters_seen_three_times(self):
        entries = [("未##专", "1", ["nr"]), ("书", "9", ["n"]), ("Linux", "9", ["eng"]), ("软件包", "9", ["n"]),
                   ("但是", "9", ["c"]), ("一些", "9", ["m"]), ("安装", "9", ["v"]), ("简单", "9", ["a"]),
                   ("的确", "9", ["d"]), ("它们", "9", ["r"]), ("这个", "9", ["n"]), ("没有标签", "9", []),
                   ("一帆风顺", "9", ["i", "n"]), ("内核", "9", ["n"])]
        words = ta.qualifying_words(entries, stop_words={"这个"})
        self.assertEqual(words, ["软件包", "安装", "简单", "一帆风顺", "内核"])
        counts = ta.word_counts(["软件包 安装 内核 。", "软件包 安装 内核", "软件包 安装 简单 简单 简单",
                                 "一帆风顺 一帆风顺"])
        drawn = ta.draw_words(words, counts, 2, seed=3)
        self.assertEqual(drawn, sorted(drawn))
        self.assertTrue(set(drawn) <= {"软件包", "安装", "简单"})   # 内核 twice, 一帆风顺 twice
        self.assertEqual(drawn, ta.draw_words(words, counts, 2, seed=3))
        self.assertEqual(ta.draw_words(words, counts, 3, seed=9), ["安装", "简单", "软件包"])
        with self.assertRaisesRegex(ta.AnalysisError, "only 3 words qualify, 4 asked"):
            ta.draw_words(words, counts, 4, seed=3)


class RemoveWordsTest(Folder):
    def test_removed_words_leave_every_word_keyed_source(self):
        src = os.path.join(self.dir, "src")
        os.makedirs(os.path.join(src, "english"))
        files = {
            "words.txt": "# core\n软件\t10\tn:10\n软件包\t5\tn:5\n包\t7\tq:7\n",
            "bigrams.txt": "软件\t包\t3\n软件包\t管理\t2\n管理\t软件包\t2\n软件\t管理\t1\n",
            "roles-by-word.txt": "软件包\tA:1\n包\tK:2\n",
            "stopwords.txt": "软件包\n",
            "english/words.txt": "package\t3\tn:3\n",
        }
        for name, text in files.items():
            with open(os.path.join(src, name), "w", encoding="utf-8") as f:
                f.write(text)
        out = os.path.join(self.dir, "out")
        os.makedirs(out)   # an earlier run's folder is replaced
        dropped = ta.remove_words(src, out, ["软件包"])
        self.assertEqual(dropped, {"words.txt": 1, "bigrams.txt": 2, "roles-by-word.txt": 1})

        def read(name):
            with open(os.path.join(out, name), encoding="utf-8") as f:
                return f.read()
        self.assertEqual(read("words.txt"), "# core\n软件\t10\tn:10\n包\t7\tq:7\n")
        self.assertEqual(read("bigrams.txt"), "软件\t包\t3\n软件\t管理\t1\n")
        self.assertEqual(read("roles-by-word.txt"), "包\tK:2\n")
        # Files that are not keyed by core words are copied as they are.
        self.assertEqual(read("stopwords.txt"), files["stopwords.txt"])
        self.assertEqual(read("english/words.txt"), files["english/words.txt"])


class ScoreNewWordsTest(unittest.TestCase):
    FOUND = [(w, "n_new", 1.0) for w in ["元数据", "符串", "代码", "时间戳", "整个系统", "磁盘"]]

    def test_recall_in_the_head_and_precision_from_removed_and_judged_words(self):
        removed = ["代码", "磁盘", "内存", "主机"]
        result = ta.score_new_words(self.FOUND, removed, top=5, top_precision=4,
                                    judged={"元数据": True, "符串": False, "时间戳": True})
        self.assertEqual(result["hits"], ["代码"])   # 磁盘 is sixth, past the head
        self.assertEqual(result["recall"], 0.25)
        self.assertEqual((result["right"], result["precision"]), (3, 0.75))
        self.assertEqual(result["unjudged"], [])

    def test_precision_waits_for_every_judgement(self):
        result = ta.score_new_words(self.FOUND, ["代码"], top=200, top_precision=50, judged={"元数据": True})
        self.assertIsNone(result["precision"])
        self.assertEqual(result["unjudged"], ["符串", "时间戳", "整个系统", "磁盘"])
        self.assertEqual(ta.score_new_words([], ["代码"])["precision"], None)

    def test_judged_file_format(self):
        with self.assertRaisesRegex(ta.AnalysisError, ":2: expected"):
            with mock.patch("builtins.open", mock.mock_open(read_data="元数据\ty\n符串\tmaybe\n")):
                ta.read_judged("j.tsv")
        with mock.patch("builtins.open", mock.mock_open(read_data="# source\n元数据\ty  # term\n\n符串\tn\n")):
            self.assertEqual(ta.read_judged("j.tsv"), {"元数据": True, "符串": False})


def normal_form(text):
    """What a whitespace- and punctuation-blind reader sees."""
    folded = text
    for full, ascii_mark in ta.PUNCT_PAIRS:
        folded = folded.replace(full, ascii_mark)
    for curly, corner in ta.QUOTE_PAIRS:
        folded = folded.replace(corner, curly)
    return re.sub(r"\s+", "", folded)


class PerturbTest(unittest.TestCase):
    TEXT = "如果你安装了一个 GNU Emacs 环境，那么你仍然能够用 Ctrl-Alt-F3 进入“字符”界面。\n版本 3.14 的说明：见 a.b 文件(可选)。"

    def test_changes_only_blanks_and_marks(self):
        rng = random.Random(1)
        changed = set()
        for _ in range(200):
            other = ta.perturb(self.TEXT, rng, rate=0.5)
            self.assertEqual(normal_form(other), normal_form(self.TEXT))
            # Latin words stay apart, numbers and file names keep their dots.
            for kept in ("Ctrl-Alt-F3", "3.14", "a.b"):
                self.assertIn(kept, other)
            self.assertRegex(other, r"GNU\s+Emacs")
            changed.add(other)
        self.assertGreater(len(changed), 100)
        self.assertEqual(ta.perturb(self.TEXT, random.Random(4)), ta.perturb(self.TEXT, random.Random(4)))

    def test_kinds_are_kept_apart(self):
        rng = random.Random(2)
        for _ in range(50):
            spaces = ta.perturb(self.TEXT, rng, rate=0.6, kinds=("space",))
            self.assertEqual(re.sub(r"\s", "", spaces), re.sub(r"\s", "", self.TEXT))
            marks = ta.perturb(self.TEXT, rng, rate=0.6, kinds=("punct",))
            self.assertEqual(len(marks), len(self.TEXT))
            self.assertNotIn("「", marks)
            self.assertEqual(ta.perturb(self.TEXT, rng, rate=1.0, kinds=("quote",)),
                             self.TEXT.replace("“", "「").replace("”", "」"))


class FakeLibrary:
    """Prints made from the text's Chinese characters only (or from the
    whole text, when sensitive), keywords and new words from a table."""

    def __init__(self, sensitive=False, keywords=None, new_words=None):
        self.sensitive = sensitive
        self.keyword_table = keywords or {}
        self.found = new_words or []
        self.batches = []

    def fingerprint(self, text):
        basis = text if self.sensitive else "".join(re.findall(r"[\u4e00-\u9fff]", text))
        return sum(ord(c) * 31 ** i for i, c in enumerate(basis[:8])) % 2 ** 32

    def keywords(self, text, limit, weights=False):
        return [(w, None, None) for w in self.keyword_table.get(text, [])][:limit]

    def batch_new_words(self, texts, weights=False):
        self.batches.append(list(texts))
        return self.found


class FingerprintChecksTest(unittest.TestCase):
    TRIAL = ["第%d段文字，说明“软件包”的安装。然后 Debian 系统会检查依赖：完成！" % i for i in range(20)]

    def test_blind_prints_survive_changes_and_sensitive_ones_do_not(self):
        result = ta.fingerprint_checks(FakeLibrary(), self.TRIAL, ["甲乙丙", "甲乙丙", "丁戊", ",,,"], seed=3)
        self.assertEqual((result["trials"], result["repeat_same"], result["changed_same"]), (20, 20, 20))
        self.assertEqual(result["changed"], 20)
        self.assertEqual(set(result["by_kind"]), {"space+punct+quote", "space", "punct", "quote"})
        # Two equal texts are one colliding pair; the print 0 of a text
        # without Chinese characters is counted apart, not as a collision.
        self.assertEqual((result["colliding_pairs"], result["zero"]), (1, 1))
        sensitive = ta.fingerprint_checks(FakeLibrary(sensitive=True), self.TRIAL, [], seed=3)
        self.assertLess(sensitive["changed_same"], 20)
        self.assertEqual(sensitive["repeat_same"], 20)


class CommandsTest(Folder):
    def texts_folder(self, texts):
        folder = os.path.join(self.dir, "texts")
        os.makedirs(folder, exist_ok=True)
        for text_id, text in texts.items():
            with open(os.path.join(folder, text_id + ".txt"), "w", encoding="utf-8") as f:
                f.write(text + "\n")
        return folder

    def test_texts_extracts_each_page_of_a_source(self):
        root = os.path.join(self.dir, "pages")
        os.makedirs(os.path.join(root, "shared", "guide"))
        for name, body in (("ch01.zh-cn.html", "<p>第一章</p>"), ("empty.zh-cn.html", "<script>x</script>"),
                           ("shared/guide/a.html", "<h1>标题</h1><p>正文</p>")):
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(body)
        out = os.path.join(self.dir, "out")
        with mock.patch.dict(ta.SOURCES, {"libreoffice-help": (root, "**/*.html", "pkg")}):
            status, stdout, _ = self.main("texts", "libreoffice-help", out)
        self.assertEqual((status, stdout), (0, "2 texts\n"))
        self.assertEqual(sorted(os.listdir(out)), ["ch01.txt", "shared_guide_a.txt"])
        self.assertEqual(self.read("out/shared_guide_a.txt"), "标题\n正文\n")
        with mock.patch.dict(ta.SOURCES, {"libreoffice-help": (self.dir + "/none", "*.html", "pkg")}):
            status, _, err = self.main("texts", "libreoffice-help", out)
        self.assertEqual(status, 1)
        self.assertIn("apt-get install pkg", err)

    def test_keywords_table_with_overlap(self):
        folder = self.texts_folder({"t1": "软件包管理", "t2": "内核启动"})
        ids = self.write("ids.txt", "t2\nt1  # second\n")
        fake = FakeLibrary(keywords={"软件包管理": ["软件包", "管理"], "内核启动": []})
        theirs = [["启动", "内核"], ["管理", "软件"]]
        with mock.patch.object(ta, "Library", lambda *a: fake), \
                mock.patch.object(ta, "jieba_keywords", lambda texts: theirs):
            status, out, err = self.main("keywords", folder, "--ids", ids, "--source", "fixture")
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[2], "| t2 | 4 | (none) | 启动、内核 | 0 |")
        self.assertEqual(lines[3], "| t1 | 5 | 软件包、管理 | 管理、软件 | 1 |")
        self.assertIn("Texts: 2 from fixture. Keywords found by both: 1 in all, 0.50 per text (50 % "
                      "of the shorter lists).", out)

    def test_newwords_feeds_every_text_and_scores_the_ranking(self):
        folder = self.texts_folder({"a": "第一段\n第二段", "b": "第三段"})
        words = self.write("removed.txt", "代码\n磁盘\n")
        judged = self.write("judged.tsv", "元数据\ty\n符串\tn\n")
        fake = FakeLibrary(new_words=[("代码", "n_new", 9.0), ("元数据", "n_new", 8.0), ("符串", "n_new", 1.5)])
        with mock.patch.object(ta, "Library", lambda *a: fake):
            status, out, err = self.main("newwords", folder, words, "--top", "2", "--judged", judged,
                                         "--list", os.path.join(self.dir, "list.tsv"))
        self.assertEqual(status, 0, err)
        self.assertEqual(fake.batches, [["第一段\n第二段", "第三段"]])
        self.assertIn("recall in top 2    0.500 (1)", out)
        self.assertIn("precision top 50  0.667 (2 of 3)", out)
        self.assertEqual(self.read("list.tsv"), "代码\tremoved\t9.0\n元数据\t\t8.0\n符串\t\t1.5\n")
        with mock.patch.object(ta, "Library", lambda *a: fake):
            status, out, _ = self.main("newwords", folder, words)
        self.assertIn("precision of top 50: 2 unjudged words (give --judged):\n  元数据\n  符串\n", out)

    def test_newwords_data_builds_from_the_reduced_sources(self):
        src = os.path.join(self.dir, "src")
        os.makedirs(src)
        with open(os.path.join(src, "words.txt"), "w", encoding="utf-8") as f:
            f.write("代码\t3\tn:3\n磁盘\t2\tn:2\n")
        words = self.write("removed.txt", "代码\n")
        builder = self.write("builder", "#!/bin/sh\nmkdir -p \"$2\" && cp \"$1/words.txt\" \"$2/seen\"\n", 0o755)
        out = os.path.join(self.dir, "out")
        status, stdout, err = self.main("newwords-data", src, words, out, "--builder", builder)
        self.assertEqual(status, 0, err)
        self.assertIn("removed 1 words; lines dropped: words.txt 1;", stdout)
        self.assertEqual(self.read("out/Data/seen"), "磁盘\t2\tn:2\n")
        failing = self.write("failing", "#!/bin/sh\necho broken source >&2\nexit 1\n", 0o755)
        status, _, err = self.main("newwords-data", src, words, out, "--builder", failing)
        self.assertEqual(status, 1)
        self.assertIn("broken source", err)


BUILD = os.path.join(os.path.dirname(os.path.dirname(HERE)), "build")


@unittest.skipUnless(os.path.isfile(os.path.join(BUILD, "libTAVRO.so"))
                     and os.path.isfile(os.path.join(BUILD, "Data", "CoreDict.pdat")),
                     "needs a built library and its default Data")
class RealLibraryTest(unittest.TestCase):
    def test_calls_through_ctypes(self):
        # A folder without Data fails first: a second initialisation of a
        # loaded library would answer success without loading anything.
        with self.assertRaisesRegex(ta.AnalysisError, "TAVRO_Init.*failed"):
            ta.Library(os.path.join(BUILD, "no-such-folder"))
        lib = ta.Library(BUILD)
        text = "软件包管理系统负责安装软件包。软件包之间有依赖关系，软件包管理系统记录依赖关系。"
        for word, tag, score in lib.keywords(text, 5, weights=True):
            self.assertTrue(word and tag)
            self.assertIsInstance(score, float)
        self.assertLessEqual(len(lib.keywords(text, 2)), 2)
        self.assertEqual(lib.fingerprint(text), lib.fingerprint(text))
        self.assertEqual(lib.fingerprint(""), 0)
        self.assertIsInstance(lib.batch_new_words([text, text]), list)


if __name__ == "__main__":
    unittest.main()
