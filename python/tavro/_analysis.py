"""python -m tavro keywords | newwords | fingerprint: the analysis commands
of `tavro`, with the same options and the same output."""

import argparse
import contextlib
import os
import stat
import sys

from . import _split_entries
from .__main__ import (_CODECS, EXIT_FAILURE, EXIT_USAGE, _open, _readable, write_output)

EXIT_PARTIAL = 3

# The library's message when a text holds more words than it counts, in GBK
# (处理的词总数...): the library's messages are GBK whatever the encoding.
_LIMIT_MESSAGE = b"\xB4\xA6\xC0\xED\xB5\xC4\xB4\xCA\xD7\xDC\xCA\xFD"


def _parser(command):
    parser = argparse.ArgumentParser(prog=f"python -m tavro {command}",
                                     description="See docs/ANALYSIS.md.")
    parser.add_argument("files", nargs="*", metavar="FILE")
    parser.add_argument("-d", "--dir", metavar="DIR")
    parser.add_argument("--encoding", default="utf-8", metavar="E")
    parser.add_argument("--user-dict", action="append", default=[], metavar="FILE")
    parser.add_argument("-o", "--output", metavar="OUT")
    parser.add_argument("--each-line", action="store_true")
    if command != "fingerprint":
        parser.add_argument("-n", "--limit", type=_limit, metavar="N")
        parser.add_argument("-w", "--weights", action="store_true")
    if command == "newwords":
        parser.add_argument("--batch", action="store_true")
        parser.add_argument("--progress", action="store_true")
    return parser


def _limit(text):
    value = int(text)
    if not 0 <= value <= 2 ** 31 - 1:
        raise ValueError(text)
    return value


def _entries(result, limit, prefix, weights):
    entries = _split_entries(result.decode("latin-1"), True)
    if limit is not None:
        entries = entries[:limit]
    out = []
    for entry in entries:
        # latin-1 keeps every byte as it came: the words stay in the input's
        # own encoding, as the command writes them.
        fields = [entry.word] + ([entry.tag, f"{entry.weight:.2f}"] if weights else [])
        out.append(prefix + "\t".join(fields).encode("latin-1") + b"\n")
    return b"".join(out)


def _lines(files):
    """(line, number) of every input line, line ends cut, NUL bytes as
    blanks; raises OSError naming the input."""
    number = 0
    for name in files:
        source = sys.stdin.buffer if name == "-" else open(name, "rb")
        try:
            for raw in source:
                line = raw[:-1] if raw.endswith(b"\n") else raw
                line = line[:-1] if line.endswith(b"\r") else line
                number += 1
                yield line.replace(b"\0", b" "), number
        finally:
            if source is not sys.stdin.buffer:
                source.close()


def _whole(name):
    """A whole input, NUL bytes as line feeds."""
    if name == "-":
        data = sys.stdin.buffer.read()
    else:
        with open(name, "rb") as source:
            data = source.read()
    return data.replace(b"\0", b"\n")


@contextlib.contextmanager
def _library_output_aside():
    """The library's own progress text ("Line N" on standard output, during
    file calls) goes to standard error on a terminal and nowhere otherwise,
    so that standard output holds only results."""
    sys.stdout.flush()
    saved = os.dup(1)
    target = os.dup(2) if os.isatty(2) else os.open(os.devnull, os.O_WRONLY)
    os.dup2(target, 1)
    os.close(target)
    try:
        yield
    finally:
        os.dup2(saved, 1)
        os.close(saved)
        if os.isatty(2):
            sys.stderr.write("\n")


def _limit_reported(lib, before):
    now = lib.TAVRO_GetLastErrorMsg() or b""
    return now != before and now.startswith(_LIMIT_MESSAGE)


def _report_limit(name):
    print(f"tavro: '{name}' holds more words than the library counts (30000000); "
          "the rest was not counted", file=sys.stderr)


def _list_words(lib, args, keywords, sink):
    default = 10 if keywords else None
    limit = args.limit if args.limit is not None else default
    n = -1 if limit is None else limit
    text_call = lib.TAVRO_GetKeyWords if keywords else lib.TAVRO_GetNewWords
    file_call = lib.TAVRO_GetFileKeyWords if keywords else lib.TAVRO_GetFileNewWords
    if args.each_line:
        try:
            for line, number in _lines(args.files):
                sink.write(_entries(text_call(line, n, True) or b"", limit,
                                    f"{number}\t".encode(), args.weights))
        except OSError as error:
            print(f"tavro: cannot read: {error}", file=sys.stderr)
            return EXIT_FAILURE
        return 0
    status = 0
    for name in args.files:
        before = lib.TAVRO_GetLastErrorMsg()
        if name == "-":
            try:
                result = text_call(_whole(name), n, True)
            except OSError as error:
                print(f"tavro: cannot read standard input: {error}", file=sys.stderr)
                return EXIT_FAILURE
        else:
            with _library_output_aside():
                result = file_call(os.fsencode(name), n, True)
        if _limit_reported(lib, before):
            _report_limit(name)
            status = EXIT_PARTIAL
        prefix = os.fsencode(name) + b"\t" if len(args.files) > 1 else b""
        sink.write(_entries(result or b"", limit, prefix, args.weights))
    return status


def _collect(name, files, skipped):
    """The files of an input: a directory gives every file below it, in
    path order; what is no readable file is reported and skipped."""
    if name == "-":
        files.append(name)
        return
    try:
        info = os.stat(name)
    except OSError as error:
        print(f"tavro: skipped '{name}': {error.strerror}", file=sys.stderr)
        skipped.append(name)
        return
    if stat.S_ISREG(info.st_mode):
        files.append(name)
        return
    if not stat.S_ISDIR(info.st_mode):
        print(f"tavro: skipped '{name}': not a regular file", file=sys.stderr)
        skipped.append(name)
        return
    try:
        entries = sorted(os.listdir(os.fsencode(name)))
    except OSError as error:
        print(f"tavro: skipped '{name}': {error.strerror}", file=sys.stderr)
        skipped.append(name)
        return
    base = name if name.endswith("/") else name + "/"
    for entry in entries:
        _collect(base + os.fsdecode(entry), files, skipped)


def _batch_new_words(lib, args, sink):
    files, skipped = [], []
    for name in args.files:
        _collect(name, files, skipped)
    progress = args.progress or os.isatty(2)
    size = 0
    stopped = False
    lib.TAVRO_NWI_Start()
    for i, name in enumerate(files):
        if name == "-":
            try:
                text = _whole(name)
                added = 1
            except OSError:
                text, added = b"", 0
            if added and text:
                before = lib.TAVRO_GetLastErrorMsg()
                lib.TAVRO_NWI_AddMem(text)
                if _limit_reported(lib, before):
                    added = -1
            size += len(text)
        else:
            with contextlib.suppress(OSError):
                size += os.stat(name).st_size
            added = lib.TAVRO_NWI_AddFile(os.fsencode(name))
        if added == 0:
            shown = "standard input" if name == "-" else name
            print(f"{chr(10) if progress else ''}tavro: skipped '{shown}': cannot be read",
                  file=sys.stderr)
            skipped.append(name)
        elif added < 0:
            if progress:
                sys.stderr.write("\n")
            _report_limit(name)
            if i + 1 < len(files):
                print(f"tavro: {len(files) - i - 1} more files were not read", file=sys.stderr)
            stopped = True
        if progress:
            sys.stderr.write(f"\rtavro: {i + 1}/{len(files)} files, {size / (1 << 20):.1f} MB")
            sys.stderr.flush()
        if stopped:
            break
    if progress:
        sys.stderr.write("tavro: no files\n" if not files else ", done\n")
    sink.write(_entries(lib.TAVRO_NWI_GetResult(True) or b"", args.limit, b"", args.weights))
    if not files and skipped:
        return EXIT_FAILURE
    return EXIT_PARTIAL if skipped or stopped else 0


def _fingerprints(lib, args, sink):
    if args.each_line:
        try:
            for line, _ in _lines(args.files):
                sink.write(b"%d\n" % lib.TAVRO_FingerPrint(line))
        except OSError as error:
            print(f"tavro: cannot read: {error}", file=sys.stderr)
            return EXIT_FAILURE
        return 0
    for name in args.files:
        try:
            value = lib.TAVRO_FingerPrint(_whole(name))
        except OSError as error:
            print(f"tavro: cannot read '{name}': {error.strerror}", file=sys.stderr)
            return EXIT_FAILURE
        sink.write(b"%d\t%s\n" % (value, os.fsencode(name)))
    return 0


def run_analysis(command, argv):
    args = _parser(command).parse_args(argv)
    codec = _CODECS.get(args.encoding.lower())
    if codec is None:
        print(f"tavro: unknown encoding '{args.encoding}' (use utf-8, gbk or big5)",
              file=sys.stderr)
        return EXIT_USAGE
    args.files = args.files or ["-"]
    batch = command == "newwords" and not args.each_line and (
        args.batch or len(args.files) > 1 or os.path.isdir(args.files[0]))
    # Every input is checked before any output, except in a new-word batch,
    # which skips what it cannot read.
    if not _readable(args.user_dict + ([] if batch else [f for f in args.files if f != "-"])):
        return EXIT_FAILURE
    analyzer = _open(args.dir, codec, args.user_dict)
    if analyzer is None:
        return EXIT_FAILURE
    with analyzer:
        lib = analyzer._lib
        if command == "fingerprint":
            def produce(sink):
                return _fingerprints(lib, args, sink)
        elif batch:
            def produce(sink):
                return _batch_new_words(lib, args, sink)
        else:
            def produce(sink):
                return _list_words(lib, args, command == "keywords", sink)
        return write_output(args.output, produce)
