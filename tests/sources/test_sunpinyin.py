"""Turning the pinyin language model's pairs into core-scale pair counts."""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "sources"))
import sunpinyin  # noqa: E402

# The model's text form as tslminfo prints it: ids, probability, back-off
# weight, "(x,y)". Id 0 is the model's catch-all for words it does not know.
MODEL = """\\0-gram\\1
  0.000005000001   0.000000119583 (0,0)
\\1-gram\\5
        0   0.124542720616   1.484544157982 (0,0)
        1   0.300000000000   0.900000000000 (0,0)
        2   0.200000000000   0.800000000000 (0,0)
        3   0.100000000000   0.700000000000 (0,0)
        4   0.050000000000   1.000000000000 (0,0)
\\2-gram\\6
        0         1   0.500000000000   1.000000000000 (1,1)
        1         0   0.200000000000   1.000000000000 (1,0)
        1         2   0.250000000000   1.000000000000 (1,2)
        1         4   0.400000000000   1.000000000000 (1,3)
        2         1   0.000100000000   1.000000000000 (1,4)
        3         1   0.900000000000   0.500000000000 (1,5)
\\3-gram\\1
        3         1         2   0.700000000000 (1,0)
"""


def lexicon_bytes(texts, count=None):
    """A pinyin lexicon file: header, then the word table at the end."""
    table = "".join(t + "\0" for t in texts).encode("utf-32-le")
    header = struct.pack("<4I", len(texts) if count is None else count, 0, 16, 16)
    return header + table


class PairCountTest(unittest.TestCase):
    def test_count_table(self):
        cases = [
            # prob, F(w1), F(w2), count
            (0.147968649864, 129470, 318825, 19158),  # P(的|中国) on jieba's counts
            (0.5, 5, 100, 3),                         # halves round up
            (0.1, 4, 100, 0),                         # too rare: dropped later
            (1.0, 7, 100, 7),                         # never above F(w1)
            (0.9, 1000, 5, 5),                        # never above F(w2)
        ]
        for prob, f1, f2, expected in cases:
            with self.subTest(prob=prob, f1=f1, f2=f2):
                self.assertEqual(sunpinyin.pair_count(prob, f1, f2), expected)


class ReadTest(unittest.TestCase):
    def test_core_words_skip_comments_and_add_duplicates(self):
        lines = ["# core words\n", "\n", "中国\t100\tns:100\n", "我们\t40\n", "中国\t5\tn:5\n"]
        self.assertEqual(sunpinyin.read_core_words(lines), {"中国": 105, "我们": 40})

    def test_malformed_core_line_is_named(self):
        for bad in ["中国\n", "中国\tmany\n", "\t5\n"]:
            with self.subTest(line=bad):
                with self.assertRaisesRegex(sunpinyin.SourceError, r"words.txt:2:"):
                    sunpinyin.read_core_words(["我们\t40\n", bad], where="words.txt")

    def test_lexicon_texts_by_id(self):
        texts = ["", "中国", "", "𠀀字", "我们"]
        self.assertEqual(sunpinyin.decode_lexicon(lexicon_bytes(texts)), texts)

    def test_broken_lexicon_is_an_error(self):
        good = lexicon_bytes(["", "中国"])
        cases = {
            "short": good[:10],
            "offset": struct.pack("<4I", 2, 0, 4096, 0) + good[16:],
            "count": lexicon_bytes(["", "中国"], count=3),
            "unterminated": good[:-4],
        }
        for name, data in cases.items():
            with self.subTest(name):
                with self.assertRaises(sunpinyin.SourceError):
                    sunpinyin.decode_lexicon(data)

    def test_only_the_pair_level_is_read(self):
        pairs = list(sunpinyin.iter_bigrams(MODEL.splitlines(True)))
        self.assertEqual(len(pairs), 6)
        self.assertEqual(pairs[2], (1, 2, 0.25))
        self.assertEqual(pairs[-1], (3, 1, 0.9))

    def test_truncated_pair_level_is_an_error(self):
        lines = MODEL.splitlines(True)
        cut = lines[:lines.index("\\3-gram\\1\n") - 1]
        with self.assertRaisesRegex(sunpinyin.SourceError, "6 entries but 5"):
            list(sunpinyin.iter_bigrams(cut))


class ConvertTest(unittest.TestCase):
    def test_kept_pairs_and_their_lines(self):
        # Id 0 stays the catch-all even when the lexicon gives it a core word's text.
        texts = ["其他", "人民", "的", "中国", "网友"]
        freq = {"人民": 1000, "的": 3000, "中国": 50, "其他": 9}   # 网友 is not a core word
        pairs, read = sunpinyin.convert(
            sunpinyin.iter_bigrams(MODEL.splitlines(True)), texts, freq)
        self.assertEqual(read, 6)
        # Gone: both pairs with id 0, 人民→网友 (not core), 的→人民 (0.3 rounds to 0).
        # Kept, sorted by text rather than by id: 中国→人民 0.9 * 50, 人民→的 0.25 * 1000.
        self.assertEqual(pairs, [("中国", "人民", 45), ("人民", "的", 250)])
        self.assertEqual(sunpinyin.format_pairs(pairs), "中国\t人民\t45\n人民\t的\t250\n")


if __name__ == "__main__":
    unittest.main()
