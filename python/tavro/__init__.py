"""TAVRO from Python: Chinese word segmentation, tagging, keywords.

    import tavro

    with tavro.Analyzer() as analyzer:
        analyzer.cut("我们在北京学习自然语言处理。")
        # ['我们', '在', '北京', '学习', '自然语言', '处理', '。']
        analyzer.tag("张伟在北京大学学习。")
        # [('张伟', 'nr'), ('在', 'p'), ('北京', 'ns'), ('大学', 'n'), ...]
        analyzer.tokens("我们在北京")
        # [Token(word='我们', tag='r', start=0, end=2), ...]

The library serves one Data directory and one encoding per process, so
every Analyzer of a process shares them: the first one opened initialises
the library, the last one closed shuts it down, and opening one with another
Data directory or encoding while others are open raises TavroError.

Threads: cut, tag, tokens, keywords, new_words, is_word and probability may
run from any number of threads at once; each call borrows its own working
instance of the library, and the interpreter lock is released while the
library works. The calls that change or use state shared by the whole
library (the user dictionary, set_tagset, fingerprint, batch_new_words) wait
until no other call runs and keep the others out while they run.
"""

import collections
import itertools
import os
import re
import struct
import threading

from . import _lib

__all__ = ["Analyzer", "TavroError", "Token", "Keyword", "TAGSETS", "__version__"]
__version__ = "0.1.0"

#: Encodings the library converts at its boundary, by Python codec name.
ENCODINGS = {"utf-8": 1, "gbk": 0, "big5": 2}

#: result_t as bytes: start, length, tag text, tag code, word id, word type,
#: weight; little-endian, 64 bytes.
_RECORD = struct.Struct("<ii40siiii")

#: The tag sets set_tagset selects (docs/TAGSET.md).
TAGSETS = {"fine": 0, "coarse": 1, "upos": 2, "upos-group": 3}


class TavroError(RuntimeError):
    """A failure of the library, with its last error message as the text."""


#: One word of a text: the word, its tag ("" for some blanks) and its place
#: as str offsets into the text given, text[start:end] == word.
Token = collections.namedtuple("Token", "word tag start end")

#: A keyword or new word with its tag and score.
Keyword = collections.namedtuple("Keyword", "word tag weight")


class _SharedExclusiveLock:
    """Many holders of the shared side, or one of the exclusive side, served
    in order of arrival: a waiting exclusive holder keeps later shared ones
    out, and earlier shared ones go first, so that neither a stream of
    pooled calls nor a loop of dictionary changes starves the other.
    """

    def __init__(self):
        self._cond = threading.Condition(threading.Lock())
        self._tickets = itertools.count()
        self._shared = 0
        self._exclusive = False
        self._writers = collections.deque()   # tickets of waiting exclusive holders, in order
        self._readers = set()                 # tickets of waiting shared holders

    def shared(self):
        return _Held(self, False)

    def exclusive(self):
        return _Held(self, True)

    def _acquire(self, exclusive):
        with self._cond:
            ticket = next(self._tickets)
            if exclusive:
                self._writers.append(ticket)
                while (self._exclusive or self._shared or self._writers[0] != ticket
                       or (self._readers and min(self._readers) < ticket)):
                    self._cond.wait()
                self._writers.popleft()
                self._exclusive = True
            else:
                self._readers.add(ticket)
                while self._exclusive or (self._writers and self._writers[0] < ticket):
                    self._cond.wait()
                self._readers.discard(ticket)
                self._shared += 1
                # A writer that waited for this reader to come first may go
                # on waiting, now for it to leave.

    def _release(self, exclusive):
        with self._cond:
            if exclusive:
                self._exclusive = False
            else:
                self._shared -= 1
            self._cond.notify_all()


class _Held:
    def __init__(self, lock, exclusive):
        self._lock = lock
        self._exclusive = exclusive

    def __enter__(self):
        self._lock._acquire(self._exclusive)

    def __exit__(self, *exc):
        self._lock._release(self._exclusive)


# The library is one per process: its handle, what it was opened with, and
# how many Analyzers use it.
_lock = _SharedExclusiveLock()
_library = None
_opened_with = None
_users = 0


def _last_error(lib, fallback):
    message = lib.TAVRO_GetLastErrorMsg()
    text = message.decode("utf-8", "replace").strip() if message else ""
    return text or fallback


def _resolve_data_dir(lib, data_dir):
    if data_dir is not None:
        root = os.fspath(data_dir)
        if not os.path.isdir(os.path.join(root, "Data")):
            raise TavroError(f"no Data directory in '{root}' (data_dir names the folder that "
                             "holds Data)")
        return os.path.abspath(root)
    tried = _lib.data_candidates(lib)
    for root in tried:
        if os.path.isdir(os.path.join(root, "Data")):
            return os.path.abspath(root)
    raise TavroError("no Data directory found; pass data_dir= (the folder that holds Data) or "
                     "set TAVRO_DATA_DIR. Looked in: " + ", ".join(tried))


_SCORE = re.compile(r"-?[0-9]+\.[0-9][0-9]")


def _split_entries(text, weights):
    """The entries of a result asked for with weights: "w1/tag/score#...".

    A word may hold "#" or "/" itself, so an entry ends at the first "#"
    that follows a whole "/tag/score". What the library writes when it
    ranked nothing (one word without "#") is no entry.
    """
    entries = []
    start = 0
    hash_at = text.find("#")
    while hash_at >= 0:
        parts = text[start:hash_at].rsplit("/", 2)
        if len(parts) == 3 and parts[0] and _SCORE.fullmatch(parts[2]):
            entries.append(Keyword(parts[0], parts[1], float(parts[2])))
            start = hash_at + 1
        hash_at = text.find("#", hash_at + 1)
    return entries if weights else [entry.word for entry in entries]


class Analyzer:
    """The library, opened on a Data directory in one encoding.

    data_dir: the folder that holds the Data directory; by default the one
    TAVRO_DATA_DIR names, else the one beside the library (a build tree's
    build/ or an install's share/tavro), else the current directory.
    encoding: how text travels between Python and the library, "utf-8"
    (default, every character passes), "gbk" or "big5" (a character the
    encoding lacks raises UnicodeEncodeError). Results are str either way.
    """

    def __init__(self, data_dir=None, encoding="utf-8"):
        global _library, _opened_with, _users
        codec = str(encoding).lower().replace("_", "-")
        codec = {"utf8": "utf-8", "cp936": "gbk"}.get(codec, codec)
        if codec not in ENCODINGS:
            raise ValueError(f"unknown encoding {encoding!r}: use one of {', '.join(ENCODINGS)}")
        self._codec = codec
        self._open = False
        with _lock.exclusive():
            if _library is None:
                try:
                    _library = _lib.load()
                except OSError as error:
                    raise TavroError(str(error)) from None
            root = _resolve_data_dir(_library, data_dir)
            # Two names of one folder are one Data directory.
            opened_with = (os.path.realpath(root), codec)
            if _users == 0:
                if _library.TAVRO_Init(os.fsencode(root), ENCODINGS[codec], None) != 1:
                    raise TavroError(_last_error(_library, "initialisation failed")
                                     + f" (Data directory in '{root}')")
                _opened_with = opened_with
            elif _opened_with != opened_with:
                raise TavroError(
                    f"the library is already open on '{_opened_with[0]}' in {_opened_with[1]}; "
                    "a process serves one Data directory and encoding at a time")
            _users += 1
        self._lib = _library
        self.data_dir = root
        self.encoding = codec
        self._open = True

    # Life.

    def close(self):
        """Releases this Analyzer; the last one closed shuts the library down."""
        global _opened_with, _users
        with _lock.exclusive():
            if not self._open:
                return
            self._open = False
            _users -= 1
            if _users == 0:
                self._lib.TAVRO_Exit()
                _opened_with = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _check_open(self):
        if not self._open:
            raise TavroError("the Analyzer is closed")

    # Text to and from the library.

    def _encode(self, text):
        if not isinstance(text, str):
            raise TypeError(f"text must be str, not {type(text).__name__}")
        if self._codec == "utf-8":
            try:
                return text.encode("utf-8")
            except UnicodeEncodeError:
                # A lone surrogate has no UTF-8 form; U+FFFD (one character
                # too) keeps every offset.
                return _replace_surrogates(text).encode("utf-8")
        return text.encode(self._codec)

    def _decode(self, data):
        return data.decode(self._codec, "replace")

    def _piece_tokens(self, piece, offset, use_dictionaries, out):
        """Tokens of a piece of text without NUL, offsets shifted by offset."""
        if not piece:
            return
        data = self._encode(piece)
        records = self._records_of(data, use_dictionaries)
        byte_pos = char_pos = 0
        for record_start, record_length, tag in records:
            start = max(0, min(record_start, len(data)))
            end = max(start, min(record_start + record_length, len(data)))
            if end <= start:
                continue
            if start < byte_pos:   # out of order: count from the beginning
                byte_pos = char_pos = 0
            char_start = char_pos + len(data[byte_pos:start].decode(self._codec, "replace"))
            char_end = char_start + len(data[start:end].decode(self._codec, "replace"))
            byte_pos, char_pos = end, char_end
            out.append(Token(piece[char_start:char_end],
                             tag.decode(self._codec, "replace"),
                             offset + char_start, offset + char_end))

    # Bytes in the library's encoding, for the command line, which passes
    # the input through as it is.

    def _text_bytes(self, data, tagged):
        with _lock.shared():
            self._check_open()
            return self._lib.TAVRO_ParagraphProcess(data, 1 if tagged else 0) or b""

    def _records_of(self, data, use_dictionaries=True):
        """(start, length, tag) of every word of data, byte offsets."""
        count = _lib.ctypes.c_int(0)
        with _lock.shared():
            self._check_open()
            records = self._lib.TAVRO_ParagraphProcessA(data, _lib.ctypes.byref(count),
                                                        use_dictionaries)
            n = count.value if records else 0
            # The array is the library's: copy it at once.
            raw = _lib.ctypes.string_at(records, n * 64) if n > 0 else b""
        if not records:
            raise TavroError(_last_error(self._lib, "segmentation failed"))
        return [(start, length, tag.split(b"\0", 1)[0])
                for start, length, tag, _, _, _, _ in _RECORD.iter_unpack(raw)]

    # Segmentation.

    def tokens(self, text, use_dictionaries=True):
        """Every word of text as a Token, blanks and line ends included.

        start and end are offsets into text (str positions, not bytes), so
        text[token.start:token.end] == token.word. use_dictionaries=False
        leaves the user and field dictionaries out. A NUL character, which
        the library cannot take, comes back as a word of its own tagged x.
        """
        if not isinstance(text, str):
            raise TypeError(f"text must be str, not {type(text).__name__}")
        out = []
        offset = 0
        for k, piece in enumerate(text.split("\0")):
            if k > 0:
                out.append(Token("\0", "x", offset - 1, offset))
            self._piece_tokens(piece, offset, use_dictionaries, out)
            offset += len(piece) + 1
        return out

    def cut(self, text, use_dictionaries=True):
        """The words of text, in order, without blanks."""
        return [t.word for t in self.tokens(text, use_dictionaries) if not t.word.isspace()]

    def tag(self, text, use_dictionaries=True):
        """(word, tag) pairs of text, in order, without blanks."""
        return [(t.word, t.tag) for t in self.tokens(text, use_dictionaries)
                if not t.word.isspace()]

    # The two single-word questions read their word as GBK whatever the
    # encoding the library was opened with: it does not convert it.

    def is_word(self, word):
        """True when the core or the English dictionary knows word."""
        data = _gbk_word(word)
        if data is None:
            return False
        with _lock.shared():
            self._check_open()
            return bool(self._lib.TAVRO_IsWord(data))

    def probability(self, word):
        """The smoothed unigram probability of word in the core dictionary."""
        data = _gbk_word(word)
        if data is None:
            return 0.0
        with _lock.shared():
            self._check_open()
            return float(self._lib.TAVRO_GetUniProb(data))

    # Keywords, new words, fingerprint.

    def _whole_text(self, text):
        """text for a call that reads it up to a NUL: refused with one."""
        if isinstance(text, str) and "\0" in text:
            raise ValueError("the text holds a NUL character, where the library would stop reading")
        return self._encode(text)

    def _entries(self, function, text, n, weights):
        if n is not None and n < 0:
            raise ValueError("n must be None (no limit) or 0 or more")
        data = self._whole_text(text)
        if n == 0:
            return []
        with _lock.shared():
            self._check_open()
            result = function(data, -1 if n is None else int(n), True)
        return _split_entries(self._decode(result or b""), weights)

    def keywords(self, text, n=10, weights=False):
        """At most n keywords of text (None: no limit), best first: words,
        or with weights=True Keyword(word, tag, weight) records. Past the
        first two, only words scoring 1.0 or more come; a text without any
        gives []."""
        return self._entries(self._lib.TAVRO_GetKeyWords, text, n, weights)

    def new_words(self, text, n=None, weights=False):
        """New words found in text, best first (word sequences that no
        dictionary knows but that keep occurring together), like keywords();
        all of them unless n says how many."""
        return self._entries(self._lib.TAVRO_GetNewWords, text, n, weights)

    def batch_new_words(self, texts=(), files=(), weights=False, add_to_user_dict=False):
        """New words across many texts and files together.

        With add_to_user_dict=True the words found are also added to the
        user dictionary, which is then saved.
        """
        encoded = [self._whole_text(text) for text in texts]
        paths = [os.fsencode(path) for path in files]
        for path in files:
            with open(path, "rb"):
                pass   # a missing file is the caller's error, not an empty result
        with _lock.exclusive():
            self._check_open()
            lib = self._lib
            if not lib.TAVRO_NWI_Start():
                raise TavroError(_last_error(lib, "cannot start a new-word batch"))
            for data in encoded:
                lib.TAVRO_NWI_AddMem(data)
            for path in paths:
                if lib.TAVRO_NWI_AddFile(path) == 0:
                    raise TavroError(_last_error(lib, f"cannot read {os.fsdecode(path)}"))
            lib.TAVRO_NWI_Complete()
            result = lib.TAVRO_NWI_GetResult(True)
            if add_to_user_dict:
                lib.TAVRO_NWI_Result2UserDict()
        return _split_entries(self._decode(result or b""), weights)

    def fingerprint(self, text):
        """A 32-bit fingerprint of text (an int; 0 on failure)."""
        data = self._whole_text(text)
        with _lock.exclusive():
            self._check_open()
            return int(self._lib.TAVRO_FingerPrint(data))

    # Tag sets.

    def set_tagset(self, tagset):
        """Chooses the tags of later results for the whole process: "fine"
        (default), "coarse", "upos", "upos-group", or their numbers 0..3."""
        index = TAGSETS.get(tagset, tagset)
        if not isinstance(index, int) or not 0 <= index <= 3:
            raise ValueError(f"unknown tag set {tagset!r}: use one of {', '.join(TAGSETS)}")
        with _lock.exclusive():
            self._check_open()
            self._lib.TAVRO_SetPOSmap(index)

    # User and field dictionaries (docs/USERDICT.md).

    def add_user_word(self, word, tag="n"):
        """Adds word with tag to the user dictionary, in use from the next
        call. True when it is new, False when it had been added before.

        The library silently keeps out a word it cannot store, so such a
        word raises ValueError here instead: one with blanks, one without a
        GBK form, a tag of 40 GBK bytes or more, a line of 1024 or more.
        """
        if not isinstance(word, str) or not word or word != "".join(word.split()):
            raise ValueError(f"a user word is one non-empty run without blanks, not {word!r}")
        if not isinstance(tag, str) or not tag or tag != "".join(tag.split()):
            raise ValueError(f"a tag is one non-empty run without blanks, not {tag!r}")
        try:
            gbk_word, gbk_tag = word.encode("gbk"), tag.encode("gbk")
        except UnicodeEncodeError:
            raise ValueError(f"{word!r} {tag!r} has a character without a GBK form, which the "
                             "dictionaries cannot hold") from None
        if len(gbk_tag) >= 40:
            raise ValueError(f"the tag {tag!r} is 40 bytes or more in GBK")
        if len(gbk_word) + 1 + len(gbk_tag) >= 1024:
            raise ValueError("the word and its tag are 1024 bytes or more in GBK")
        entry = self._encode(word + " " + tag)
        with _lock.exclusive():
            self._check_open()
            result = self._lib.TAVRO_AddUserWord(entry)
            if result not in (1, 2):
                raise TavroError(_last_error(self._lib, f"cannot add {word!r}"))
        return result == 1

    def del_user_word(self, word):
        """Deletes a user word; True when it was one."""
        data = self._encode(word)
        with _lock.exclusive():
            self._check_open()
            return self._lib.TAVRO_DelUsrWord(data) >= 0

    def save_user_dict(self):
        """Writes the user dictionary to Data/UserDict.pdat (loaded at the
        next start when Configure.xml says <UserDict>on</UserDict>)."""
        with _lock.exclusive():
            self._check_open()
            if self._lib.TAVRO_SaveTheUsrDic() != 1:
                raise TavroError("cannot save the user dictionary (no word was added, or the file "
                                 "cannot be written): " + _last_error(self._lib, ""))

    def import_user_dict(self, path):
        """Rebuilds the field dictionary from a file of "word [tag]" lines
        (in the Analyzer's encoding) and writes it into the Data directory.
        Returns the number of lines imported (0 when every word was known
        with the same tag); bad lines are logged and skipped."""
        with open(path, "rb"):
            pass   # raises the usual OSError for a missing or unreadable file
        # The library answers 0 both for a failure and for a file of known
        # words only; only a successful import replaces the dictionary file.
        target = os.path.join(self.data_dir, "Data", "FieldDict.pdat")
        with _lock.exclusive():
            self._check_open()
            before = _file_identity(target)
            count = self._lib.TAVRO_ImportUserDict(os.fsencode(path))
            if count == 0 and _file_identity(target) == before:
                raise TavroError(_last_error(self._lib, "the import failed"))
        return count


def _gbk_word(word):
    """word in GBK; None when it has no GBK form (no dictionary holds it)."""
    if not isinstance(word, str):
        raise TypeError(f"word must be str, not {type(word).__name__}")
    try:
        return word.encode("gbk")
    except UnicodeEncodeError:
        return None


def _file_identity(path):
    try:
        info = os.stat(path)
    except OSError:
        return None
    return (info.st_ino, info.st_mtime_ns, info.st_size)


def _replace_surrogates(text):
    return "".join("\ufffd" if "\ud800" <= ch <= "\udfff" else ch for ch in text)
