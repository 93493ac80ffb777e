"""Tests for tools/sources/names.py on small inline inputs."""

import io
import math
import os
import sys
import tempfile
import unittest
from collections import Counter, OrderedDict
from contextlib import redirect_stderr

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "sources"))
import names  # noqa: E402

LOG = math.log


def tiny_model():
    """A tagger model with a few name states: every third word a name."""
    start = {("B", "nr"): LOG(0.2), ("S", "nr"): LOG(0.05), ("S", "n"): LOG(0.75)}
    trans = {
        ("S", "n"): {("S", "n"): LOG(0.5), ("B", "nr"): LOG(0.4), ("S", "nr"): LOG(0.1)},
        ("B", "nr"): {("E", "nr"): LOG(0.5), ("M", "nr"): LOG(0.5)},
        ("M", "nr"): {("E", "nr"): 0.0},
        ("E", "nr"): {("S", "n"): 0.0},
        ("S", "nr"): {("S", "n"): 0.0},
    }
    emit = {
        ("B", "nr"): {"王": LOG(0.6), "李": LOG(0.3), "老": LOG(0.1)},
        ("S", "nr"): {"王": LOG(0.5), "李": LOG(0.5)},
        ("M", "nr"): {"小": LOG(0.5), "建": LOG(0.5)},
        ("E", "nr"): {"明": LOG(0.5), "华": LOG(0.3), "国": LOG(0.2)},
    }
    return names.ModelStats(start, trans, emit)


def tiny_words():
    lines = ["始##始\t1000\tbegin:1000", "末##末\t1000\tend:1000",
             "王\t900\tnr:900", "李\t400\tnr:400", "张\t500\tq:500",
             "小\t3000\ta:3000", "老\t2000\ta:2000", "建\t800\tv:800", "明\t700\ta:700",
             "华\t300\tns:300", "国\t2000\tn:2000", "建国\t300\tns:300",
             "王建华\t50\tnr:50", "说\t5000\tv:5000", "和\t8000\tc:8000",
             "的\t40000\tuj:40000", "记者\t900\tn:900", "其他\t100000\tr:100000"]
    return names.parse_words(lines)


def tiny_friso():
    return {"lname": ["王", "李", "张", "欧阳"], "dname1": ["建", "小"],
            "dname2": ["明", "华", "国"], "sname": ["明", "华"], "adorn": ["老", "小"],
            "stop": ["的"]}


def tiny_dict_names(words, friso):
    listed = ["王建华", "李小明", "王建国", "张明", "李华", "安全带"]
    trusted = set(friso["dname1"]) | set(friso["dname2"]) | set(friso["sname"])
    return names.DictNames(listed, {"王", "李", "张"}, set(), set(words), trusted)


CONTEXT = [("说", "L", 100), ("记者", "K", 50), ("和", "M", 20), ("的", "L", 50),
           ("老", "G", 5), ("不在", "K", 5)]


class ParsingTest(unittest.TestCase):
    def test_words_sum_name_tags_and_merge_repeats(self):
        words = names.parse_words(["# c", "王\t10\tnr:7 n:3", "王\t5\tnrfg:2", "李明\t4"])
        self.assertEqual(words["王"], (15, 9))
        self.assertEqual(words["李明"], (4, 0))
        with self.assertRaises(names.SourceError):
            names.parse_words(["王\tmany"])

    def test_lex_drops_comments_synonyms_and_repeats(self):
        self.assertEqual(names.parse_lex(["#姓", "王\n", "#向", "单", "单", "布什/null\n", "\n"]),
                         ["王", "单", "布什"])

    def test_model_table_reads_the_literal(self):
        text = "from __future__ import unicode_literals\nP={('B', 'nr'): -3.14e+100}\n"
        self.assertEqual(names.parse_model_table(text), {("B", "nr"): -3.14e+100})
        with self.assertRaises(names.SourceError):
            names.parse_model_table("Q = 1")

    def test_context_list_lines(self):
        self.assertEqual(names.parse_context_list(["# x", "", "说\tL\t40", "阿\tF\t2.5"]),
                         [("说", "L", 40.0), ("阿", "F", 2.5)])
        for bad in ("说\tQ\t4", "说\tL", "说\tL\tlots"):
            with self.assertRaises(names.SourceError, msg=bad):
                names.parse_context_list([bad])

    def test_dictionary_names_and_transliterations(self):
        lines = ["王明 10 nr", "安 5 ns", "李白 8 nrfg", "克林顿 3 nrt", "x"]
        self.assertEqual(names.parse_dict_names(lines), (["王明", "李白"], ["克林顿"]))


class ArithmeticTest(unittest.TestCase):
    def test_stationary_of_a_two_state_chain(self):
        share = names.stationary({"a": {"a": LOG(0.9), "b": LOG(0.1)},
                                  "b": {"a": LOG(0.5), "b": LOG(0.5)}})
        self.assertAlmostEqual(share["a"], 5 / 6, places=6)

    def test_apportion_keeps_the_total_and_is_deterministic(self):
        cases = [(10, {"a": 1 / 3, "b": 1 / 3, "c": 1 / 3}, {"a": 4, "b": 3, "c": 3}),
                 (7, {"x": 0.5, "y": 0.5}, {"x": 4, "y": 3}),
                 (1, {"a": 0.1, "b": 0.9}, {"b": 1}),
                 (0, {"a": 1.0}, {})]
        for total, dist, expected in cases:
            self.assertEqual(names.apportion(total, dist), expected, (total, dist))

    def test_mix_renormalises_over_allowed_keys_and_skips_empty_parts(self):
        mixed = names.mix([(0.5, {"a": 1, "z": 9}), (0.5, {"a": 1, "b": 3}), (1.0, {"z": 1})],
                          {"a", "b"})
        self.assertAlmostEqual(mixed["a"], 0.5 + 0.125)
        self.assertAlmostEqual(mixed["b"], 0.375)
        self.assertNotIn("z", mixed)

    def test_cap_roles_scales_down_and_gives_the_rest_to_a(self):
        self.assertEqual(names.cap_roles({"B": 300, "C": 100}, 200, 100), {"B": 75, "C": 25, "A": 100})
        self.assertEqual(names.cap_roles({"B": 10}, 100, 90), {"B": 10, "A": 90})
        self.assertEqual(names.cap_roles({"B": 10}, 10, 10), {"B": 10})

    def test_name_room_depends_on_the_words_own_tags(self):
        self.assertEqual(names.name_room((1000, 900)), int(1000 * names.CAP))
        self.assertEqual(names.name_room((1000, 0)), int(1000 * names.OTHER_CAP))


class NameShapeTest(unittest.TestCase):
    def test_split_name(self):
        cases = [("王小明", ("王", "小明")), ("王明", ("王", "明")), ("欧阳小明", ("欧阳", "小明")),
                 ("欧阳明", ("欧阳", "明")), ("王", ("", "")), ("安全带", ("", "")),
                 ("王小明明", ("", "")), ("王a", ("", ""))]
        for word, expected in cases:
            self.assertEqual(names.split_name(word, {"王"}, {"欧阳"}), expected, word)

    def test_foreign_sounds_are_found_but_listed_characters_kept(self):
        found = names.foreign_chars(["王斯明", "李明华"], ["克斯", "斯特", "明斯克"], {"王", "李"},
                                    set(), trusted={"明"})
        self.assertEqual(found, {"斯", "特", "克"})

    def test_dictionary_names_count_positions_and_fusions(self):
        words, friso = tiny_words(), tiny_friso()
        stats = tiny_dict_names(words, friso)
        self.assertEqual(stats.surname, Counter({"王": 2, "李": 2, "张": 1}))
        self.assertEqual(stats.first, Counter({"建": 2, "小": 1}))
        self.assertEqual(stats.only, Counter({"明": 1, "华": 1}))
        self.assertEqual(stats.given_words, Counter({"建国": 1}))
        self.assertEqual((stats.two_char, stats.three_char), (2, 3))
        self.assertAlmostEqual(stats.given_share()[0], 1 / 3)

    def test_loose_dictionary_names_are_left_out(self):
        trusted = {"明", "华"}
        stats = names.DictNames(["孔明乃", "王大哥", "王明华"], {"孔", "王"}, set(),
                                {"孔明"}, trusted, name_words={"孔明"})
        self.assertEqual(stats.three_char, 1)
        self.assertEqual(stats.surname, Counter({"王": 1}))

    def test_whole_names(self):
        given, trusted = {"小", "明", "者"}, {"小", "明"}
        cases = [("王小明", set(), True), ("欧阳小明", set(), True), ("王明", set(), False),
                 ("张小明", set(), False), ("王者明", set(), True), ("王者明", {"王者"}, False),
                 ("王小明", {"小明"}, True)]
        for word, plain, expected in cases:
            self.assertEqual(names.is_whole_name(word, {"王"}, {"欧阳"}, given, trusted, plain),
                             expected, (word, plain))

    def test_shapes_add_up_to_the_split_names(self):
        shapes = names.name_shapes(1000, tiny_model(), 0.25, 0.25, 0.01, 0.02)
        self.assertAlmostEqual(sum(shapes.values()), 1000, delta=3)
        self.assertEqual(shapes["B Y"], shapes["X D"])
        self.assertEqual(shapes["F B"], 10)
        self.assertEqual(shapes["B G"], 20)


class EstimateTest(unittest.TestCase):
    def setUp(self):
        self.words, self.friso = tiny_words(), tiny_friso()
        self.result, self.trans, self.totals, self.notes, _ = names.estimate(
            self.words, self.friso, tiny_model(), tiny_dict_names(self.words, self.friso),
            CONTEXT)

    def test_roles_stay_within_the_words_frequency(self):
        for word, roles in self.result.items():
            self.assertIn(word, self.words)
            self.assertEqual(sum(roles.values()), self.words[word][0], word)
            named = sum(c for r, c in roles.items() if r not in ("A", "S"))
            self.assertLessEqual(named, names.name_room(self.words[word]), word)

    def test_markers_surnames_given_and_context_roles(self):
        self.assertEqual(self.result["始##始"], {"S": 1000})
        self.assertEqual(self.result["末##末"], {"A": 1000})
        self.assertIn("B", self.result["王"])
        self.assertIn("B", self.result["张"])
        self.assertIn("C", self.result["建"])
        self.assertIn("F", self.result["老"])
        self.assertIn("G", self.result["老"])
        self.assertIn("Z", self.result["王建华"])
        self.assertIn("Y", self.result["建国"])
        self.assertIn("L", self.result["说"])
        self.assertIn("K", self.result["记者"])
        self.assertNotIn("其他", self.result)
        self.assertTrue(any("不在" in note for note in self.notes))

    def test_transitions_follow_the_role_totals(self):
        t, totals = self.trans, self.totals
        self.assertEqual(t[("C", "D")], totals["C"])
        self.assertEqual(t[("B", "C")], totals["C"])
        self.assertEqual(t[("B", "E")], totals["E"])
        self.assertEqual(t[("F", "B")], totals["F"])
        for role in ("K", "L", "M", "D", "S"):
            row = sum(c for (a, b), c in t.items() if a == role)
            self.assertAlmostEqual(row, totals[role], delta=3, msg=role)
        self.assertEqual(sum(totals.values()), sum(f for f, _ in self.words.values()))

    def test_missing_sentence_marker_is_an_error(self):
        words = names.parse_words(["始##始\t10", "王\t5\tnr:5"])
        with self.assertRaisesRegex(names.SourceError, "末##末"):
            names.estimate(words, self.friso, tiny_model(), tiny_dict_names(words, self.friso), [])

    def test_output_formats(self):
        roles_text = names.format_roles({"王": {"A": 3, "B": 5}, "x": {}})
        self.assertTrue(roles_text.endswith("王\tB:5 A:3\n"))
        self.assertNotIn("x\t", roles_text)
        context_text = names.format_context({("A", "A"): 9, ("S", "B"): 2, ("B", "E"): 1},
                                            Counter({"A": 9, "B": 3, "S": 2}))
        body = [l for l in context_text.splitlines() if not l.startswith("#")]
        self.assertEqual(body, ["B\tE\t1", "A\tA\t9", "S\tB\t2", "B\t3", "A\t9", "S\t2"])


class CommandTest(unittest.TestCase):
    def test_missing_source_names_the_debian_package(self):
        with tempfile.TemporaryDirectory() as folder:
            words = os.path.join(folder, "words.txt")
            with open(words, "w", encoding="utf-8") as handle:
                handle.write("始##始\t1\n末##末\t1\n")
            err = io.StringIO()
            with redirect_stderr(err):
                code = names.main(["--words", words, "--roles-out", os.path.join(folder, "r"),
                                   "--context-out", os.path.join(folder, "c"),
                                   "--friso", os.path.join(folder, "none")])
            self.assertEqual(code, 1)
            self.assertIn("friso-dict", err.getvalue())
            self.assertFalse(os.path.exists(os.path.join(folder, "r")))

    def test_role_letters_match_the_roles_file(self):
        path = os.path.join(HERE, "..", "..", "data", "roles.txt")
        with open(path, encoding="utf-8") as handle:
            listed = [l.strip() for l in handle if l.strip() and not l.startswith("#")]
        self.assertEqual(listed.index("A"), 22)
        self.assertEqual([r for r in listed if not r.startswith("r")], names.ROLE_ORDER)


if __name__ == "__main__":
    unittest.main()


class TranslitPiecesTest(unittest.TestCase):
    """Which words the joiner may take as pieces of transliterated names."""

    def test_strong_weak_and_excluded(self):
        words = OrderedDict([
            ("尔", (50, 50)), ("斯", (40, 40)), ("卡", (60, 0)),   # spell foreign names
            ("里", (30000, 0)),        # spells them too, but is a very common word
            ("的", (100000, 0)),       # never in a foreign name
            ("薇", (20, 0)),           # bound given-name character
            ("王", (500, 500)),        # bound, but neither given-name list nor foreign
            ("雷兹", (5, 5)), ("卡车", (300, 0)), ("斯尔", (3, 0)),
            ("是", (90000, 0)),
        ])
        foreign = ["卡尔斯", "斯卡尔", "尔卡斯", "里卡尔", "里斯尔", "里尔卡", "兹尔"]
        pieces = names.translit_pieces(words, foreign, trusted={"薇"}, bound={"薇", "王"},
                                       log_ratio=1.0, min_names=3, max_free=20000)
        self.assertEqual(pieces.get("尔"), names.T_STRONG)
        self.assertEqual(pieces.get("卡"), names.T_STRONG)
        self.assertEqual(pieces.get("薇"), names.T_WEAK)
        for word in ("里", "的", "王", "卡车", "斯尔", "雷兹"):
            self.assertNotIn(word, pieces, word)   # 斯尔 is no name; 兹 is too rare

    def test_less_clearly_favoured_characters_are_weak(self):
        # 西 spells two names but is common in text: short of strong, yet a
        # weak piece; 东 is as common and spells one name only.
        words = OrderedDict([("尔", (50, 50)), ("西", (400, 0)), ("东", (400, 0)), ("的", (100000, 0))])
        foreign = ["西尔", "尔西", "东尔"]
        pieces = names.translit_pieces(words, foreign, trusted=set(), bound=set(), log_ratio=4.0,
                                       min_names=3, max_free=20000, edge_log_ratio=1.0, edge_min_names=2)
        self.assertEqual(pieces.get("尔"), names.T_STRONG)
        self.assertEqual(pieces.get("西"), names.T_WEAK)
        self.assertNotIn("东", pieces)

    def test_place_names_of_pieces(self):
        words = OrderedDict([
            ("尔", (50, 50)), ("卡", (60, 0)), ("薇", (20, 0)), ("的", (100000, 0)),
            ("卡尔", (700, 0)),   # a place spelt with strong pieces only, however common
            ("薇尔", (7, 0)),     # a rare place, half its pieces strong
            ("尔薇", (700, 0)),   # the same, but a common place: a word of its own
            ("薇薇尔", (7, 0)),   # more weak pieces than strong ones
            ("卡的", (7, 0)),     # holds no piece at all
            ("尔卡", (7, 0)),     # strong pieces, but no place name
        ])
        foreign = ["卡尔", "尔卡", "卡尔卡", "尔卡尔"]
        pieces = names.translit_pieces(words, foreign, trusted={"薇"}, bound={"薇"},
                                       log_ratio=1.0, min_names=3, max_free=20000,
                                       places={"卡尔", "薇尔", "尔薇", "薇薇尔", "卡的"})
        self.assertEqual(pieces.get("卡尔"), names.T_STRONG)
        self.assertEqual(pieces.get("薇尔"), names.T_STRONG)
        for word in ("尔薇", "薇薇尔", "卡的", "尔卡"):
            self.assertNotIn(word, pieces, word)

    def test_place_words_reads_the_ns_tag(self):
        lines = ["# 巴黎\t9\tns:9\n", "巴黎\t9\tns:9\n", "巴\t9\tns:9\n", "德尔\t5\tnr:2 ns:3\n",
                 "阳光\t9\tn:9\n"]
        self.assertEqual(names.place_words(lines), {"巴黎", "德尔"})

    def test_bound_chars_reads_only_name_and_morpheme_tags(self):
        lines = ["# comment\n", "薇\t5\tg:5\n", "尔\t9\tnr:9\n", "卡\t9\tn:5 nr:4\n",
                 "雷兹\t3\tnr:3\n"]
        self.assertEqual(names.bound_chars(lines), {"薇", "尔"})
