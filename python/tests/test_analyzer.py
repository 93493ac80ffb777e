"""The Analyzer on the test fixture Data."""

import math
import threading

import pytest

import tavro
from conftest import run_python

SENTENCES = {
    "张伟在北京大学学习。": [("张伟", "nr"), ("在", "p"), ("北京", "ns"), ("大学", "n"),
                         ("学习", "v"), ("。", "w")],
    "他说：“今天的天气很好！”": [("他", "r"), ("说", "v"), ("：", "w"), ("“", "w"), ("今天", "t"),
                           ("的", "u"), ("天气", "n"), ("很", "d"), ("好", "a"), ("！", "w"),
                           ("”", "w")],
    "王明嫂到达郊区。": [("王明", "nr"), ("嫂", "n"), ("到达", "v"), ("郊区", "s"), ("。", "w")],
}


@pytest.mark.parametrize("text", list(SENTENCES))
def test_tag_and_cut(analyzer, text):
    assert analyzer.tag(text) == SENTENCES[text]
    assert analyzer.cut(text) == [word for word, _ in SENTENCES[text]]


# Texts whose characters take 1 to 4 bytes in UTF-8, with what the library
# cannot take (NUL), what it drops (a leading byte-order mark), what has no
# UTF-8 form (a lone surrogate), blanks and line ends.
ODD_TEXTS = [
    "我们 在\n北京\r\n学习。",
    "\ufeff张伟在北京",
    "😀我们\x00在北京é大学\x00\x00",
    "ab\ud800我们",
    "Hello world. 北京",
    "",
    "   ",
]


@pytest.mark.parametrize("text", ODD_TEXTS)
def test_token_offsets_are_str_positions(analyzer, text):
    tokens = analyzer.tokens(text)
    position = 0
    for token in tokens:
        assert text[token.start:token.end] == token.word, token
        assert token.start >= position, "tokens overlap or go back"
        position = token.end
    # Nothing is lost but the byte-order mark the library drops.
    covered = "".join(token.word for token in tokens)
    assert covered == text.lstrip("\ufeff")
    assert analyzer.cut(text) == [t.word for t in tokens if not t.word.isspace()]


def test_tokens_match_the_command_byte_offsets(analyzer):
    text = "😀张伟 在北京é大学学习。ok"
    data = text.encode("utf-8")
    for token in analyzer.tokens(text):
        begin = len(text[:token.start].encode("utf-8"))
        assert data[begin:begin + len(token.word.encode("utf-8"))] == token.word.encode("utf-8")


def test_wrong_arguments(analyzer, data_root):
    with pytest.raises(TypeError):
        analyzer.cut(b"bytes")
    with pytest.raises(ValueError):
        tavro.Analyzer(data_root, encoding="latin-1")
    with pytest.raises(tavro.TavroError, match="no Data directory"):
        tavro.Analyzer(data_root / "nowhere")
    # One library per process: another Data directory or encoding is refused
    # while this one is open, the same one is shared.
    with pytest.raises(tavro.TavroError, match="already open"):
        tavro.Analyzer(data_root, encoding="gbk")
    with tavro.Analyzer(str(data_root) + "/./") as second:
        assert second.cut("北京") == ["北京"]
    assert analyzer.cut("北京") == ["北京"], "closing the second one kept the first open"


def test_closed_analyzer_raises(data_root):
    other = tavro.Analyzer(data_root)
    other.close()
    other.close()
    with pytest.raises(tavro.TavroError, match="closed"):
        other.cut("北京")


def test_failed_initialisation_carries_the_library_message(tmp_path, data_root):
    broken = tmp_path / "broken"
    (broken / "Data").mkdir(parents=True)
    (broken / "Data" / "Configure.xml").write_bytes((data_root / "Data" / "Configure.xml").read_bytes())
    run = run_python("-c", f"import tavro; tavro.Analyzer({str(broken)!r})")
    assert run.returncode != 0
    message = run.stderr.decode()
    assert "tavro.TavroError: Cannot open file " + str(broken / "Data") in message, message


@pytest.mark.parametrize("encoding, text, words", [
    ("gbk", "张伟在北京大学学习。", ["张伟", "在", "北京", "大学", "学习", "。"]),
    ("big5", "我們在北京", None),
])
def test_other_encodings(data_root, encoding, text, words):
    """Words and str offsets come out the same through GBK and BIG5, and a
    character the encoding lacks is refused before the library sees it."""
    script = (
        "import tavro\n"
        f"with tavro.Analyzer({str(data_root)!r}, encoding={encoding!r}) as a:\n"
        f"    print(repr([(t.word, t.start, t.end) for t in a.tokens({text!r})]))\n"
        "    try:\n"
        "        a.cut('😀')\n"
        "    except UnicodeEncodeError:\n"
        "        print('refused')\n")
    run = run_python("-c", script)
    assert run.returncode == 0, run.stderr.decode()
    lines = run.stdout.decode().splitlines()
    tokens = eval(lines[0])  # noqa: S307  our own repr
    assert all(text[start:end] == word for word, start, end in tokens)
    assert "".join(word for word, _, _ in tokens) == text
    if words:
        assert [word for word, _, _ in tokens] == words
    assert lines[1] == "refused"


def test_word_questions(analyzer):
    assert analyzer.is_word("北京")
    assert not analyzer.is_word("北京大桥公司")
    assert not analyzer.is_word("😀")
    assert 0.0 < analyzer.probability("北京") < 1.0
    assert analyzer.probability("的") > analyzer.probability("北京")


def test_user_words(analyzer):
    text = "他研究分词技术与机器翻译。"
    assert "机器翻译" not in analyzer.cut(text)
    assert analyzer.add_user_word("机器翻译", "vn") is True
    assert analyzer.add_user_word("机器翻译", "vn") is False
    assert ("机器翻译", "vn") in analyzer.tag(text)
    assert "机器翻译" not in analyzer.cut(text, use_dictionaries=False)
    assert analyzer.del_user_word("机器翻译") is True
    assert analyzer.del_user_word("机器翻译") is False
    assert "机器翻译" not in analyzer.cut(text)


@pytest.mark.parametrize("word, tag", [
    ("", "n"), ("两个 词", "n"), ("词", "a b"), ("词", ""), ("😀", "n"), ("词", "x" * 40),
    ("长" * 600, "n"),
])
def test_user_words_the_library_would_drop(analyzer, word, tag):
    with pytest.raises(ValueError):
        analyzer.add_user_word(word, tag)


def test_save_and_import(analyzer, data_root, tmp_path):
    analyzer.add_user_word("自然语言处理", "nz")
    analyzer.save_user_dict()
    assert (data_root / "Data" / "UserDict.pdat").stat().st_size > 0
    words = tmp_path / "field.txt"
    words.write_text("深度学习 vn\n强化学习\n北京 ns\n", encoding="utf-8")
    # 北京 is a core word with that tag already, so two lines count.
    assert analyzer.import_user_dict(words) == 2
    assert ("深度学习", "vn") in analyzer.tag("他们研究深度学习和强化学习。")
    assert ("强化学习", "n") in analyzer.tag("他们研究深度学习和强化学习。")
    with pytest.raises(FileNotFoundError):
        analyzer.import_user_dict(tmp_path / "missing.txt")
    assert ("深度学习", "vn") in analyzer.tag("深度学习"), "a failed import kept the old one"


# Computer software in varied surroundings: 计算机软件 is a new word.
ANALYSIS_TEXT = ("他们研究计算机软件。我们喜欢计算机软件，学生使用计算机软件。"
                 "公司发展计算机软件技术，老师说计算机软件很重要。大家买计算机软件吗？"
                 "计算机软件市场很大，中国的计算机软件企业很多。")


def test_keywords_and_new_words(analyzer):
    for call in (analyzer.keywords, analyzer.new_words):
        words = call(ANALYSIS_TEXT, 3)
        weighted = call(ANALYSIS_TEXT, 3, weights=True)
        assert 0 < len(words) <= 3, call
        assert [k.word for k in weighted] == words
        assert all(isinstance(k.weight, float) and not math.isnan(k.weight) for k in weighted)
        assert [k.weight for k in weighted] == sorted((k.weight for k in weighted), reverse=True)
        assert all(word in ANALYSIS_TEXT for word in words)
        # Asking for none, and a text with nothing worth giving, give none:
        # not the library's stand-in word.
        assert call(ANALYSIS_TEXT, 0) == []
        assert call("", 5) == []
        assert call("，。", 5) == []
        with pytest.raises(ValueError):
            call(ANALYSIS_TEXT, -1)
        with pytest.raises(ValueError, match="NUL"):
            call("北京\0上海", 5)
    assert analyzer.keywords(ANALYSIS_TEXT, 3) == ["计算机软件", "计算机", "软件"]
    assert analyzer.new_words(ANALYSIS_TEXT) == ["计算机软件"]
    assert analyzer.keywords("北京") == ["北京"]


def test_batch_new_words(analyzer, tmp_path):
    part = tmp_path / "part.txt"
    part.write_text(ANALYSIS_TEXT, encoding="utf-8")
    together = analyzer.batch_new_words(texts=[ANALYSIS_TEXT], files=[part], weights=True)
    assert [k.word for k in together] == ["计算机软件"]
    assert together[0].tag == "n_new" and together[0].weight > 1
    analyzer.batch_new_words(texts=[ANALYSIS_TEXT], add_to_user_dict=True)
    assert ("计算机软件", "n_new") in analyzer.tag(ANALYSIS_TEXT)
    assert analyzer.del_user_word("计算机软件")
    assert analyzer.batch_new_words() == []
    with pytest.raises(FileNotFoundError):
        analyzer.batch_new_words(files=[tmp_path / "missing.txt"])


def test_fingerprint(analyzer):
    value = analyzer.fingerprint(ANALYSIS_TEXT)
    assert isinstance(value, int) and 0 < value < 2 ** 32
    assert analyzer.fingerprint(ANALYSIS_TEXT) == value
    assert analyzer.fingerprint("他说：“今天的天气很好！”") != value
    assert analyzer.fingerprint("") == 0


def test_threads(analyzer):
    """Pooled calls from many threads give what one thread gives, while
    another thread changes the user dictionary between them."""
    texts = list(SENTENCES) + ["我们在北京学习自然语言处理。" * k for k in range(1, 6)]
    # Each text as it segments without and with the user word that a
    # thread keeps adding and deleting meanwhile.
    expected = {text: [analyzer.tokens(text)] for text in texts}
    analyzer.add_user_word("语言处理", "n")
    for text in texts:
        expected[text].append(analyzer.tokens(text))
    analyzer.del_user_word("语言处理")
    failures = []
    stop = threading.Event()

    def segment(seed):
        try:
            for i in range(300):
                text = texts[(seed + i) % len(texts)]
                got = analyzer.tokens(text)
                if got not in expected[text]:
                    failures.append((text, got))
        except Exception as error:  # noqa: BLE001  any failure fails the test
            failures.append(error)

    def change_dictionary():
        while not stop.is_set():
            analyzer.add_user_word("语言处理", "n")
            analyzer.del_user_word("语言处理")

    changer = threading.Thread(target=change_dictionary)
    workers = [threading.Thread(target=segment, args=(k,)) for k in range(8)]
    changer.start()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    stop.set()
    changer.join()
    assert failures == []


def test_exclusive_calls_wait_for_pooled_ones_and_go_in_order():
    """The lock behind the thread rules: an exclusive holder waits for the
    shared holders already in, shared holders that come after a waiting
    exclusive one wait for it, and shared holders share."""
    lock = tavro._SharedExclusiveLock()
    events = []
    first_in = threading.Event()
    release_first = threading.Event()

    def reader(name, hold=None, entered=None):
        with lock.shared():
            events.append(name + " in")
            if entered:
                entered.set()
            if hold:
                hold.wait(5)
            events.append(name + " out")

    def writer():
        with lock.exclusive():
            events.append("writer in")
            events.append("writer out")

    first = threading.Thread(target=reader, args=("first", release_first, first_in))
    first.start()
    first_in.wait(5)
    second_in = threading.Event()
    second = threading.Thread(target=reader, args=("second", None, second_in))
    second.start()
    second.join(5)   # shared holders share
    write = threading.Thread(target=writer)
    write.start()
    while not lock._writers:
        threading.Event().wait(0.001)
    late = threading.Thread(target=reader, args=("late",))
    late.start()
    threading.Event().wait(0.05)
    assert "writer in" not in events and "late in" not in events
    release_first.set()
    for thread in (first, write, late):
        thread.join(5)
    assert events.index("first out") < events.index("writer in")
    assert events.index("writer out") < events.index("late in")


@pytest.mark.parametrize("text, entries", [
    ("深度学习/n_new/8.74#深度/ns/1.47#", [("深度学习", "n_new", 8.74), ("深度", "ns", 1.47)]),
    ("C#/nx/2.00#a/b/n/-1.50#", [("C#", "nx", 2.0), ("a/b", "n", -1.5)]),
    ("北京/ns/0.03", []),            # the stand-in word: no entry
    ("", []),
])
def test_result_text_parsing(text, entries):
    assert tavro._split_entries(text, True) == [tavro.Keyword(*e) for e in entries]
    assert tavro._split_entries(text, False) == [e[0] for e in entries]
