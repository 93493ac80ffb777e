"""Core words from the word list, with our corrections of its tags."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "sources"))
import jieba  # noqa: E402  (tools/sources/jieba.py, not the segmenter)

KNOWN = {"m", "q", "n", "p", "c", "v", "w", "begin", "end"}


def write(folder, name, text):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


class ShareOutTest(unittest.TestCase):
    def test_frequency_is_shared_by_the_weights(self):
        cases = [
            (100, {"q": 80, "n": 20}, {"q": 80, "n": 20}),
            (10, {"q": 1, "n": 1, "v": 1}, {"q": 4, "n": 3, "v": 3}),   # remainder to the first
            (1, {"q": 90, "n": 10}, {"q": 1, "n": 1}),                  # no listed reading lost
            (7, {"m": 100}, {"m": 7}),
        ]
        for freq, weights, expected in cases:
            with self.subTest(freq=freq, weights=weights):
                self.assertEqual(jieba.share_out(freq, weights), expected)


class CorrectionsTest(unittest.TestCase):
    def test_bad_lines_stop_the_build(self):
        bad = ["年\tq", "年\tzz:10", "年\tq:0", "年", "年\tq:80\textra", "年\tq:1\n年\tn:1"]
        with tempfile.TemporaryDirectory() as tmp:
            for text in bad:
                with self.subTest(text=text):
                    path = write(tmp, "core-tags.txt", "# comment\n" + text + "\n")
                    with self.assertRaises(SystemExit):
                        jieba.read_tag_corrections(path, KNOWN)
            path = write(tmp, "core-tags.txt", "# comment\n\n年\tq:80 n:20\n与\tc:60 p:40\n")
            self.assertEqual(jieba.read_tag_corrections(path, KNOWN),
                             {"年": {"q": 80, "n": 20}, "与": {"c": 60, "p": 40}})

    def test_corrected_words_and_their_weight_in_the_tag_transitions(self):
        with tempfile.TemporaryDirectory() as tmp:
            package = os.path.join(tmp, "jieba")
            write(package, "dict.txt", "年 100 m\n三 300 m\n书 50 n\n")
            write(package, "posseg/prob_trans.py",
                  "P={('S', 'm'): {('S', 'm'): -0.7, ('S', 'n'): -0.7}, ('S', 'n'): {('S', 'n'): 0.0}}\n")
            write(package, "posseg/prob_start.py", "P={('S', 'm'): -0.7, ('S', 'n'): -0.7}\n")
            tagset = write(tmp, "tagset.txt", "".join(t + "\n" for t in sorted(KNOWN)))
            extra = write(tmp, "extra.txt", "始##始\t1000\tbegin:1000\n")
            tags = write(tmp, "core-tags.txt", "年\tq:80 n:20\n不在列表\tq:1\n")
            words, context = os.path.join(tmp, "words.txt"), os.path.join(tmp, "pos-context.txt")
            self.assertEqual(jieba.main(["--jieba", package, "--tagset", tagset, "--extra", extra, "--tags", tags,
                                         "--words-out", words, "--context-out", context]), 0)
            with open(words, encoding="utf-8") as f:
                lines = [line.rstrip("\n") for line in f if not line.startswith("#")]
            # A listed word the list lacks is not added.
            self.assertEqual(lines, ["年\t100\tq:80 n:20", "三\t300\tm:300", "书\t50\tn:50",
                                     "始##始\t1000\tbegin:1000"])
            with open(context, encoding="utf-8") as f:
                counts = {tuple(line.split("\t")[:2]): int(line.split("\t")[2]) for line in f
                          if not line.startswith("#")}
            # Rows are on the scale of each tag's total: m lost 年's 100 to q and n.
            self.assertEqual(counts[("m", "w")], round(300 * 0.12))
            self.assertEqual(counts[("n", "w")], round(70 * 0.12))


if __name__ == "__main__":
    unittest.main()
