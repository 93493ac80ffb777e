"""Segmenting a corpus too large for one machine, on a Dask cluster.

Dask (Debian: python3-dask, python3-distributed) schedules the work; this
module only says what one task does: segment a few files, each into an
output file of the same relative name, exactly as `tavro FILE` would (the
same formats, byte for byte). Each worker process opens the library once,
on its first task, and keeps it for every later task.

    from distributed import Client
    from tavro.cluster import ship_data, segment_files

    client = Client("scheduler-host:8786")
    ship_data(client, "/opt/tavro/share/tavro")     # or Data on shared storage
    results = segment_files(paths, "/shared/out", client, root="/shared/corpus",
                            format="tsv")

Every worker needs the tavro Python package and libTAVRO.so installed (the
same version as the client's), and reads its inputs and writes its outputs
through paths that mean the same on every machine (a shared file system).
The Data directory is either on that shared storage too (pass data_dir=),
or shipped to every worker by ship_data(), which also reaches workers that
join later. With client=None the same work runs in this process, one file
after another: the reference a cluster run must equal.
"""

import collections
import io
import os
import tempfile
import threading
import zipfile

from . import Analyzer
from ._lines import LineSegmenter

#: What one file gave: its paths, its line count, and the process that did it.
FileResult = collections.namedtuple("FileResult", "source output lines pid")

# Per worker process: the Analyzer that serves every task, and the Data
# folder shipped to this worker, if any.
_worker_lock = threading.Lock()
_worker_analyzer = None
_shipped_root = None


def _analyzer(data_dir, encoding):
    """This process's Analyzer, opened on first use."""
    global _worker_analyzer
    with _worker_lock:
        if _worker_analyzer is None:
            _worker_analyzer = Analyzer(data_dir if data_dir is not None else _shipped_root,
                                        encoding)
        return _worker_analyzer


def segment_file(source, output, data_dir=None, encoding="utf-8", format="text", tags=False):
    """Segments one file into output (written under a temporary name and
    renamed when complete). Returns a FileResult."""
    analyzer = _analyzer(data_dir, encoding)
    segmenter = LineSegmenter(analyzer, format, tags)
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    handle, temporary = tempfile.mkstemp(prefix=os.path.basename(output) + ".tmp-",
                                         dir=os.path.dirname(os.path.abspath(output)))
    lines = 0
    try:
        with os.fdopen(handle, "wb") as sink, open(source, "rb") as lines_in:
            for raw in lines_in:
                line = raw[:-1] if raw.endswith(b"\n") else raw
                line = line[:-1] if line.endswith(b"\r") else line
                lines += 1
                sink.write(segmenter.line(line, lines))
        os.chmod(temporary, 0o644)
        os.replace(temporary, output)
    except BaseException:
        os.unlink(temporary)
        raise
    return FileResult(source, output, lines, os.getpid())


def _segment_batch(pairs, data_dir, encoding, format, tags):
    return [segment_file(source, output, data_dir, encoding, format, tags)
            for source, output in pairs]


def segment_files(sources, out_dir, client=None, root=None, data_dir=None, encoding="utf-8",
                  format="text", tags=False, files_per_task=8):
    """Segments every file of sources into out_dir, keeping each file's path
    relative to root (default: the sources' common folder).

    client: a distributed.Client; None runs everything here, in order.
    data_dir: the folder holding Data on every worker; None means the one
    ship_data() sent, else each worker's default. files_per_task: files one
    task segments, so that many small files do not drown the scheduler.
    Returns the FileResults in the order of sources.
    """
    sources = [os.path.abspath(s) for s in sources]
    if not sources:
        return []
    root = os.path.abspath(root) if root else os.path.commonpath(
        [os.path.dirname(s) for s in sources])
    pairs = []
    for source in sources:
        relative = os.path.relpath(source, root)
        if relative.startswith(os.pardir + os.sep):
            raise ValueError(f"{source} is not under {root}")
        pairs.append((source, os.path.join(os.path.abspath(out_dir), relative)))
    batches = [pairs[i:i + files_per_task] for i in range(0, len(pairs), max(1, files_per_task))]
    if client is None:
        done = [_segment_batch(batch, data_dir, encoding, format, tags) for batch in batches]
    else:
        futures = client.map(_segment_batch, batches, data_dir=data_dir, encoding=encoding,
                             format=format, tags=tags, pure=False)
        done = client.gather(futures)
    return [result for batch in done for result in batch]


try:
    from distributed.diagnostics.plugin import WorkerPlugin as _WorkerPlugin
except ImportError:   # the module stays usable without a cluster
    _WorkerPlugin = object


class ShipData(_WorkerPlugin):
    """Unpacks a Data directory into every worker's local directory."""

    name = "tavro-ship-data"

    def __init__(self, data_root):
        buffer = io.BytesIO()
        data = os.path.join(data_root, "Data")
        if not os.path.isdir(data):
            raise ValueError(f"no Data directory in {data_root}")
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
            for folder, _, files in os.walk(data):
                for name in sorted(files):
                    path = os.path.join(folder, name)
                    archive.write(path, os.path.relpath(path, data_root))
        self.archive = buffer.getvalue()

    def setup(self, worker):
        global _shipped_root
        root = os.path.join(worker.local_directory, "tavro-data")
        with zipfile.ZipFile(io.BytesIO(self.archive)) as archive:
            archive.extractall(root)
        _shipped_root = root


def ship_data(client, data_root):
    """Sends the Data directory under data_root to every worker of client,
    present and future; later tasks with data_dir=None use it."""
    client.register_worker_plugin(ShipData(data_root), name=ShipData.name)


def main(argv=None):
    """python -m tavro.cluster: segments files on a cluster, or here."""
    import argparse
    import sys
    import time

    parser = argparse.ArgumentParser(
        prog="python -m tavro.cluster",
        description="Segments FILEs into OUT_DIR (same relative names, the output of "
                    "`tavro FILE`), on a Dask cluster or in this process.")
    parser.add_argument("files", nargs="+", metavar="FILE")
    parser.add_argument("--out", required=True, metavar="OUT_DIR")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running scheduler, e.g. tcp://host:8786")
    where.add_argument("--local", type=int, default=0, metavar="N",
                       help="start a local cluster of N worker processes (default 0: no "
                            "cluster, one file after another in this process)")
    parser.add_argument("-d", "--dir", metavar="DIR",
                        help="folder holding the Data directory, the same path on every worker")
    parser.add_argument("--ship-data", metavar="DIR",
                        help="send the Data directory under DIR to every worker instead")
    parser.add_argument("--root", help="folder the output names are relative to "
                                       "(default: the inputs' common folder)")
    parser.add_argument("--encoding", default="utf-8", choices=("utf-8", "gbk", "big5"))
    parser.add_argument("--format", default="text", choices=("text", "tsv", "json"))
    parser.add_argument("-t", "--tags", action="store_true")
    parser.add_argument("--files-per-task", type=int, default=8, metavar="K")
    args = parser.parse_args(argv)

    started = time.time()
    options = dict(root=args.root, data_dir=args.dir, encoding=args.encoding,
                   format=args.format, tags=args.tags, files_per_task=args.files_per_task)
    if not args.scheduler and args.local <= 0:
        if args.ship_data:
            parser.error("--ship-data needs --scheduler or --local")
        results = segment_files(args.files, args.out, None, **options)
        shipped = 0.0
    else:
        import distributed

        cluster = None
        if args.local > 0:
            cluster = distributed.LocalCluster(n_workers=args.local, threads_per_worker=1,
                                               dashboard_address=None)
        with distributed.Client(args.scheduler or cluster) as client:
            shipped = time.time()
            if args.ship_data:
                ship_data(client, args.ship_data)
            shipped = time.time() - shipped
            results = segment_files(args.files, args.out, client, **options)
        if cluster is not None:
            cluster.close()
    size = sum(os.path.getsize(r.source) for r in results)
    elapsed = time.time() - started
    print(f"{len(results)} files, {sum(r.lines for r in results)} lines, {size / 1e6:.1f} MB "
          f"by {len({r.pid for r in results})} process(es) in {elapsed:.1f} s "
          f"({size / 1e6 / elapsed:.2f} MB/s; shipping the Data took {shipped:.1f} s)",
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    # Workers find the task functions by their module's name, which
    # "__main__" is not: run them from the module under its own name.
    from tavro.cluster import main as _main

    raise SystemExit(_main())
