"""A corpus segmented on a local Dask cluster of two worker processes
equals the same corpus segmented in one process."""

import os
import random
import shutil
import subprocess

import pytest

distributed = pytest.importorskip("distributed")

from conftest import _fixture_root, run_python  # noqa: E402
from tavro.cluster import segment_files, ship_data  # noqa: E402

WORDS = ["张伟", "在", "北京", "大学", "学习", "我们", "研究", "自然语言", "处理", "今天", "天气",
         "很", "好", "他说", "。", "，", "“", "”", "Hello", " ", "2026", "年"]


def _corpus(folder, files=300):
    generator = random.Random(12)
    paths = []
    for k in range(files):
        path = folder / f"part{k % 7}" / f"doc{k:04d}.txt"
        path.parent.mkdir(parents=True, exist_ok=True)
        lines = ["".join(generator.choice(WORDS) for _ in range(generator.randint(0, 30)))
                 for _ in range(generator.randint(1, 6))]
        path.write_text("\n".join(lines) + "\n", encoding="utf-8")
        paths.append(str(path))
    return paths


@pytest.fixture
def fresh_data(tmp_path):
    """Fixture Data that nothing has changed: these runs happen in other
    processes, which must not see what other tests did to this one's."""
    root = tmp_path / "fresh"
    shutil.copytree(os.path.join(_fixture_root(), "Data"), root / "Data")
    return root


def test_cluster_run_equals_single_process_run(fresh_data, tmp_path):
    sources = _corpus(tmp_path / "corpus")
    # The reference: one process, one file after another.
    run = run_python("-m", "tavro.cluster", "--out", str(tmp_path / "single"), "-d", str(fresh_data),
                     "--format", "tsv", "--tags", *sources)
    assert run.returncode == 0, run.stderr.decode()
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  dashboard_address=None,
                                  local_directory=str(tmp_path / "workers")) as cluster, \
            distributed.Client(cluster) as client:
        # As on a real cluster: the Data goes to each worker, which opens
        # the library on it once.
        ship_data(client, str(fresh_data))
        spread = segment_files(sources, tmp_path / "cluster", client, format="tsv", tags=True,
                               files_per_task=4)
        worker_roots = client.run(lambda: __import__("tavro.cluster").cluster._shipped_root)
    assert [r.source for r in spread] == sources
    assert os.getpid() not in {r.pid for r in spread}
    assert len({r.pid for r in spread}) == 2, "both workers took part"
    assert all(root and root.startswith(str(tmp_path / "workers")) for root in worker_roots.values())
    for result in spread:
        relative = os.path.relpath(result.source, tmp_path / "corpus")
        assert result.output == str(tmp_path / "cluster" / relative)
        assert (tmp_path / "cluster" / relative).read_bytes() == \
            (tmp_path / "single" / relative).read_bytes(), relative
    assert sum(r.lines for r in spread) > 300


def test_command_line_writes_what_the_tavro_command_writes(fresh_data, tmp_path):
    tool = os.environ.get("TAVRO_CLI")
    if not tool:
        pytest.skip("TAVRO_CLI names no tavro command")
    sources = _corpus(tmp_path / "corpus", files=5)
    run = run_python("-m", "tavro.cluster", "--out", str(tmp_path / "out"), "-d", str(fresh_data),
                     "--format", "json", *sources)
    assert run.returncode == 0, run.stderr.decode()
    assert b"5 files" in run.stderr
    for source in sources:
        expected = subprocess.run([tool, "-d", str(fresh_data), "--format", "json", source],
                                  capture_output=True, check=True).stdout
        output = tmp_path / "out" / os.path.relpath(source, tmp_path / "corpus")
        assert output.read_bytes() == expected
