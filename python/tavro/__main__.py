"""python -m tavro: the `tavro` command, from Python.

Same options, same output: each line of the FILEs (standard input when
there is none, or for "-") is segmented and written to standard output as
text, tsv or json; `python -m tavro keywords | newwords | fingerprint ...`
are the analysis commands (docs/ANALYSIS.md). Run `python -m tavro --help`
for the options.
"""

import argparse
import os
import sys
import tempfile

from . import Analyzer, TavroError, __version__
from ._lines import LineSegmenter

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


_COMMANDS = ("keywords", "newwords", "fingerprint")
_VALUE_OPTIONS = ("-d", "--dir", "--encoding", "-o", "--output", "--user-dict", "--format",
                  "-n", "--limit")


def _command_at(argv):
    """Where the analysis command stands in argv (it may follow the global
    options), or None: the first argument that is no option nor an
    option's value."""
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg == "--":
            break
        if arg.startswith("-") or not arg:
            i += 2 if arg in _VALUE_OPTIONS else 1
            continue
        return i if arg in _COMMANDS else None
    return None


def main(argv=None):
    argv = list(sys.argv[1:] if argv is None else argv)
    at = _command_at(argv)
    if at is not None:
        from ._analysis import run_analysis

        return run_analysis(argv[at], argv[:at] + argv[at + 1:])
    args = _parser().parse_args(argv)
    codec = _CODECS.get(args.encoding.lower())
    if codec is None:
        print(f"tavro: unknown encoding '{args.encoding}' (use utf-8, gbk or big5)",
              file=sys.stderr)
        return EXIT_USAGE
    files = args.files or ["-"]
    if not _readable(args.user_dict + [f for f in files if f != "-"]):
        return EXIT_FAILURE
    analyzer = _open(args.dir, codec, args.user_dict)
    if analyzer is None:
        return EXIT_FAILURE
    with analyzer:
        segmenter = LineSegmenter(analyzer, args.format, args.tags)
        return write_output(args.output, lambda sink: _segment(segmenter, files, sink))


def _readable(paths):
    """Every input is checked before any output, so a typing error in the
    last name leaves no half result behind."""
    for name in paths:
        if os.path.isdir(name) or not os.access(name, os.R_OK):
            reason = "it is a directory" if os.path.isdir(name) else "cannot open it"
            print(f"tavro: cannot read '{name}': {reason}", file=sys.stderr)
            return False
    return True


def _open(data_dir, codec, user_dicts):
    """The Analyzer with the --user-dict words added; None after a message."""
    try:
        analyzer = Analyzer(data_dir, codec)
    except TavroError as error:
        print(f"tavro: {error}", file=sys.stderr)
        return None
    try:
        for path in user_dicts:
            _add_user_words(analyzer, path)
    except OSError as error:
        print(f"tavro: cannot read user dictionary: {error}", file=sys.stderr)
        analyzer.close()
        return None
    return analyzer


def _segment(segmenter, files, sink):
    number = 0
    for name, source in _inputs(files):
        try:
            for raw in source:
                line = raw[:-1] if raw.endswith(b"\n") else raw
                line = line[:-1] if line.endswith(b"\r") else line
                number += 1
                sink.write(segmenter.line(line, number))
        except OSError as error:
            print(f"tavro: cannot read '{name}': {error}", file=sys.stderr)
            return EXIT_FAILURE
    return 0


def write_output(output, produce):
    """Runs produce(sink) into standard output, or into a temporary file
    beside output that replaces output only when produce returned 0."""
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
    status = EXIT_FAILURE
    try:
        status = produce(sink)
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
