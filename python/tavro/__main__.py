"""python -m tavro: the `tavro` command, from Python.

Same options, same output: each line of the FILEs (standard input when
there is none, or for "-") is segmented and written to standard output as
text, tsv or json. Run `python -m tavro --help` for the options.
"""

import argparse
import json
import os
import sys
import tempfile

from . import Analyzer, TavroError, __version__

EXIT_FAILURE = 1
EXIT_USAGE = 2

_CODECS = {"utf-8": "utf-8", "utf8": "utf-8", "gbk": "gbk", "cp936": "gbk", "big5": "big5"}


def _parser():
    parser = argparse.ArgumentParser(
        prog="python -m tavro",
        description="Segments each line of the FILEs (standard input when there is none, "
                    "or for \"-\") into words and writes the result to standard output.",
        epilog="start and length of tsv and json count bytes of the input line in its own "
               "encoding; line counts from 1 across all inputs. Exit status: 0 done; 1 no Data "
               "directory, failed initialisation, unreadable input or user dictionary, or "
               "failed output; 2 bad arguments.")
    parser.add_argument("files", nargs="*", metavar="FILE", help="input files (default: -)")
    parser.add_argument("-d", "--dir", metavar="DIR",
                        help="folder that holds the Data directory (default: TAVRO_DATA_DIR, "
                             "else the one beside the library, else the current directory)")
    parser.add_argument("--encoding", default="utf-8", metavar="E",
                        help="encoding of the input and of the output: utf-8 (default), gbk, big5")
    parser.add_argument("-t", "--tags", action="store_true",
                        help="text format: follow every word with its tag")
    parser.add_argument("--format", choices=("text", "tsv", "json"), default="text",
                        help="text (default): the library's text output, one line per input "
                             "line; tsv: word<TAB>tag<TAB>start<TAB>length per word, an empty "
                             "line after each input line; json: one object per word")
    parser.add_argument("--user-dict", action="append", default=[], metavar="FILE",
                        help="\"word [tag]\" lines to add to the user dictionary for this run "
                             "(nothing is saved); may be given more than once")
    parser.add_argument("-o", "--output", metavar="OUT",
                        help="write to OUT, replaced only when the run finished")
    parser.add_argument("--version", action="version", version=f"TAVRO {__version__}")
    return parser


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


class _Segmenter:
    def __init__(self, analyzer, args, delimiter, boundary):
        self.analyzer = analyzer
        self.args = args
        self.codec = analyzer.encoding
        self.pieces = _Pieces(self.codec)
        self.delimiter = delimiter
        self.separator = boundary or b" "

    def line(self, line, number):
        pieces = self.pieces.split(line)
        if self.args.format == "text":
            return self._text(line, pieces)
        out = bytearray()
        for through, start, end in pieces:
            if through:
                out += self._word(line, start, end - start, b"x", number)
                continue
            piece = line[start:end]
            for r_start, r_length, tag in self.analyzer._records_of(piece):
                begin = min(max(r_start, 0), len(piece))
                stop = min(begin + max(r_length, 0), len(piece))
                if r_start < 0 or r_length <= 0 or stop <= begin:
                    continue
                out += self._word(line, start + begin, stop - begin, tag, number)
        if self.args.format == "tsv":
            out += b"\n"
        return bytes(out)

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
                if self.args.tags:
                    out += self.delimiter + b"x"
                if library_trails:
                    out += self.separator
                continue
            result = self.analyzer._text_bytes(line[start:end], self.args.tags)
            out += result
            blanks = len(result) - len(result.rstrip(b" "))
            library_trails = blanks > 0
            if library_trails and blanks < len(result):
                self.separator = b" " * blanks
        return bytes(out) + b"\n"

    def _word(self, line, start, length, tag, number):
        word = line[start:start + length]
        if self.args.format == "tsv":
            return (_tsv_field(word, self.codec != "utf-8") + b"\t" + tag + b"\t"
                    + str(start).encode() + b"\t" + str(length).encode() + b"\n")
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


def _add_user_words(analyzer, path):
    """Adds a --user-dict file; bad lines are reported and skipped."""
    with open(path, "rb") as source:
        data = source.read()
    if analyzer.encoding == "utf-8" and data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    for number, raw in enumerate(data.split(b"\n"), 1):
        fields = raw.split()
        if not fields or fields[0].startswith(b"#"):
            continue
        reason = None
        if len(fields) > 2:
            reason = "expected a word and at most one tag"
        elif b"\0" in raw:
            reason = "the line holds a NUL byte"
        else:
            try:
                texts = [field.decode(analyzer.encoding) for field in fields]
                analyzer.add_user_word(*texts)
            except UnicodeDecodeError:
                reason = "a character that is not valid in the input encoding"
            except (ValueError, TavroError) as error:
                reason = str(error)
        if reason:
            print(f"tavro: {path}:{number}: {reason}; line skipped", file=sys.stderr)


def _inputs(files):
    for name in files:
        if name == "-":
            yield name, sys.stdin.buffer
        else:
            with open(name, "rb") as source:
                yield name, source


def main(argv=None):
    args = _parser().parse_args(argv)
    codec = _CODECS.get(args.encoding.lower())
    if codec is None:
        print(f"tavro: unknown encoding '{args.encoding}' (use utf-8, gbk or big5)",
              file=sys.stderr)
        return EXIT_USAGE
    files = args.files or ["-"]
    # Every input is checked before any output, so a typing error in the
    # last name leaves no half result behind.
    for name in args.user_dict + [f for f in files if f != "-"]:
        if os.path.isdir(name) or not os.access(name, os.R_OK):
            reason = "it is a directory" if os.path.isdir(name) else "cannot open it"
            print(f"tavro: cannot read '{name}': {reason}", file=sys.stderr)
            return EXIT_FAILURE
    try:
        analyzer = Analyzer(args.dir, codec)
    except TavroError as error:
        print(f"tavro: {error}", file=sys.stderr)
        return EXIT_FAILURE
    with analyzer:
        try:
            for path in args.user_dict:
                _add_user_words(analyzer, path)
        except OSError as error:
            print(f"tavro: cannot read user dictionary: {error}", file=sys.stderr)
            return EXIT_FAILURE
        try:
            with open(os.path.join(analyzer.data_dir, "Data", "Configure.xml"), "rb") as config:
                settings = config.read()
        except OSError:
            settings = b""
        segmenter = _Segmenter(analyzer, args,
                               _config_value(settings, b"POSDelimiter", b"/"),
                               _config_value(settings, b"WordBoundary", b"  "))
        return _run(segmenter, files, args.output)


def _run(segmenter, files, output):
    temporary = None
    if output:
        if os.path.isdir(output):
            print(f"tavro: cannot write '{output}': it is a directory", file=sys.stderr)
            return EXIT_FAILURE
        handle, temporary = tempfile.mkstemp(prefix=os.path.basename(output) + ".tmp-",
                                             dir=os.path.dirname(os.path.abspath(output)))
        sink = os.fdopen(handle, "wb")
    else:
        sink = sys.stdout.buffer
    status = 0
    number = 0
    try:
        for name, source in _inputs(files):
            try:
                for raw in source:
                    line = raw[:-1] if raw.endswith(b"\n") else raw
                    line = line[:-1] if line.endswith(b"\r") else line
                    number += 1
                    sink.write(segmenter.line(line, number))
            except OSError as error:
                print(f"tavro: cannot read '{name}': {error}", file=sys.stderr)
                status = EXIT_FAILURE
                break
        sink.flush()
        if temporary:
            os.fsync(sink.fileno())
            sink.close()
            if status == 0:
                os.chmod(temporary, 0o644)
                os.replace(temporary, output)
                temporary = None
    except OSError as error:
        print(f"tavro: cannot write the output: {error}", file=sys.stderr)
        status = EXIT_FAILURE
    finally:
        if temporary:
            sink.close()
            os.unlink(temporary)
    return status


if __name__ == "__main__":
    sys.exit(main())
