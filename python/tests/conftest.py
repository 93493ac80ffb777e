"""Shared fixtures. The tests need the library and the test fixture Data,
named by TAVRO_LIBRARY and TAVRO_TEST_DATA (ctest sets both); without them
they are skipped."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

PYTHON_DIR = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(PYTHON_DIR))

import tavro  # noqa: E402


def _fixture_root():
    root = os.environ.get("TAVRO_TEST_DATA")
    if not root or not os.path.isdir(os.path.join(root, "Data")):
        pytest.skip("TAVRO_TEST_DATA names no folder with a Data directory")
    if not os.environ.get("TAVRO_LIBRARY"):
        pytest.skip("TAVRO_LIBRARY is not set")
    return root


@pytest.fixture(scope="session")
def data_root(tmp_path_factory):
    """A private copy of the fixture Data: the library writes logs and
    dictionaries into it."""
    root = tmp_path_factory.mktemp("data")
    shutil.copytree(os.path.join(_fixture_root(), "Data"), root / "Data")
    return root


@pytest.fixture(scope="session")
def analyzer(data_root):
    with tavro.Analyzer(data_root) as opened:
        yield opened


def run_python(*args, cwd=None, stdin=b"", env=None):
    """Runs this interpreter with the package importable."""
    environment = dict(os.environ, PYTHONPATH=str(PYTHON_DIR), **(env or {}))
    return subprocess.run([sys.executable, *args], input=stdin, capture_output=True,
                          cwd=cwd, env=environment, timeout=120, check=False)
