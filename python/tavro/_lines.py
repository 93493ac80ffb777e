"""Line-by-line output exactly as the `tavro` command writes it: text, tsv
and json, from the bytes of each input line (python -m tavro and
tavro.cluster use it)."""

import json
import os

class _Pieces:
    """Cuts a line into what the library takes and what passes through.

    The library reads NUL-terminated text and drops a UTF-8 byte-order mark
    at the start of a text, so under UTF-8 and BIG5 NUL bytes and a leading
    mark pass through as words of their own. Under GBK the library is given
    only valid GBK characters, and any other byte passes through.
    """

    def __init__(self, codec):
        self.codec = codec

    def split(self, line):
        """[(passes_through, start, end)] covering line."""
        pieces = []
        i = 0
        if self.codec == "utf-8" and line.startswith(b"\xef\xbb\xbf"):
            pieces.append((True, 0, 3))
            i = 3
        if self.codec != "gbk":
            while i < len(line):
                nul = line.find(b"\0", i)
                end = len(line) if nul < 0 else nul
                if end > i:
                    pieces.append((False, i, end))
                if nul >= 0:
                    pieces.append((True, nul, nul + 1))
                i = end + 1
            return pieces
        run = None
        while i < len(line):
            size = _gbk_char(line, i)
            if size == 0:
                if run is not None:
                    pieces.append((False, run, i))
                    run = None
                pieces.append((True, i, i + 1))
                i += 1
                continue
            if run is None:
                run = i
            i += size
        if run is not None:
            pieces.append((False, run, len(line)))
        return pieces


def _gbk_char(line, i):
    """Length of the GBK character at line[i], 0 when none starts there."""
    c = line[i]
    if c < 0x80:
        return 1 if c != 0 else 0
    if c in (0x80, 0xFF) or i + 1 >= len(line):
        return 0
    t = line[i + 1]
    return 0 if t < 0x40 or t in (0x7F, 0xFF) else 2


def _tsv_field(word, double_byte):
    if b"\t" not in word and b"\r" not in word and b"\\" not in word:
        return word
    out = bytearray()
    i = 0
    while i < len(word):
        c = word[i]
        if double_byte and 0x81 <= c <= 0xFE and i + 1 < len(word) and word[i + 1] >= 0x40:
            out += word[i:i + 2]
            i += 2
            continue
        out += {0x09: b"\\t", 0x0D: b"\\r", 0x5C: b"\\\\"}.get(c, bytes((c,)))
        i += 1
    return bytes(out)


# Single bytes that the system's converter, which the command uses, reads
# as characters where Python's codecs see an invalid byte.
_ICONV_ONLY = {("gbk", b"\x80"): "\u20ac", ("big5", b"\x80"): "\x80"}


def _json_string(text):
    return json.dumps(text, ensure_ascii=False).replace("\x7f", "\\u007f")


class LineSegmenter:
    """Segments one input line (bytes, without its line end) at a time.

    form: "text", "tsv" or "json"; tags: tags in text output. The tag
    delimiter and word boundary come from the Data's Configure.xml.
    """

    def __init__(self, analyzer, form="text", tags=False):
        if form not in ("text", "tsv", "json"):
            raise ValueError(f"unknown format {form!r}: use text, tsv or json")
        try:
            with open(os.path.join(analyzer.data_dir, "Data", "Configure.xml"), "rb") as config:
                settings = config.read()
        except OSError:
            settings = b""
        self.analyzer = analyzer
        self.form = form
        self.tags = tags
        self.codec = analyzer.encoding
        self.pieces = _Pieces(self.codec)
        self.delimiter = _config_value(settings, b"POSDelimiter", b"/")
        self.separator = _config_value(settings, b"WordBoundary", b"  ") or b" "

    def line(self, line, number):
        """The output of line, the number-th line of the run (json counts)."""
        pieces = self.pieces.split(line)
        if self.form == "text":
            return self._text(line, pieces)
        out = []
        tsv = self.form == "tsv"
        double_byte = self.codec != "utf-8"
        for through, start, end in pieces:
            if through:
                out.append(self._word(line, start, end - start, b"x", number))
                continue
            size = end - start
            for r_start, r_length, tag in self.analyzer._records_of(line[start:end]):
                if r_start < 0 or r_length <= 0 or r_start >= size:
                    continue
                length = r_length if r_start + r_length <= size else size - r_start
                at = start + r_start
                if tsv:   # the common case, without a call per word
                    out.append(b"%s\t%s\t%d\t%d\n" % (
                        _tsv_field(line[at:at + length], double_byte), tag, at, length))
                else:
                    out.append(self._word(line, at, length, tag, number))
        if tsv:
            out.append(b"\n")
        return b"".join(out)

    def _text(self, line, pieces):
        # Pieces are segmented apart, so a separator goes between them: the
        # blanks the library ends its own text with.
        out = bytearray()
        library_trails = False
        for through, start, end in pieces:
            if out and out[-1:] != b" ":
                out += self.separator
            if through:
                out += line[start:end]
                if self.tags:
                    out += self.delimiter + b"x"
                if library_trails:
                    out += self.separator
                continue
            result = self.analyzer._text_bytes(line[start:end], self.tags)
            out += result
            blanks = len(result) - len(result.rstrip(b" "))
            library_trails = blanks > 0
            if library_trails and blanks < len(result):
                self.separator = b" " * blanks
        return bytes(out) + b"\n"

    def _word(self, line, start, length, tag, number):
        word = line[start:start + length]
        if self.form == "tsv":
            return b"%s\t%s\t%d\t%d\n" % (_tsv_field(word, self.codec != "utf-8"), tag, start, length)
        text = _ICONV_ONLY.get((self.codec, word)) or word.decode(self.codec, "replace")
        return ('{"word":' + _json_string(text) + ',"tag":' + _json_string(tag.decode(self.codec, "replace"))
                + f',"start":{start},"length":{length},"line":{number}}}\n').encode("utf-8")


def _config_value(config, key, fallback):
    start = config.find(key + b">")
    if start < 0:
        return fallback
    value = start + len(key) + 1
    end = config.find(b"</" + key, value)
    return fallback if end < 0 else config[value:end]
