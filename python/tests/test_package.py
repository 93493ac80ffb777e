"""pip install ./python, as the guide says, then the package from outside
the checkout: it finds the library and its Data by itself."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import PYTHON_DIR


def test_pip_install_into_a_venv(tmp_path, data_root):
    library = os.environ.get("TAVRO_LIBRARY")
    if not library:
        pytest.skip("TAVRO_LIBRARY is not set")
    # A copy, so that the build leaves nothing in the checkout.
    source = tmp_path / "python"
    shutil.copytree(PYTHON_DIR, source, ignore=shutil.ignore_patterns(
        "tests", "build", "*.egg-info", "__pycache__"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True, timeout=120)
    pip = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation",
                          "--no-index", str(source)],
                         capture_output=True, text=True, timeout=300, check=False)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    # A library with Data beside it, the way a build tree has them.
    tree = tmp_path / "tree"
    tree.mkdir()
    shutil.copy(library, tree / "libTAVRO.so")
    shutil.copytree(data_root / "Data", tree / "Data")
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("PYTHONPATH", "TAVRO_DATA_DIR")}
    environment["TAVRO_LIBRARY"] = str(tree / "libTAVRO.so")
    python = str(venv / "bin" / "python")
    run = subprocess.run([python, "-c", "import tavro; print(tavro.__file__); "
                          "print(tavro.Analyzer().cut('张伟在北京'))"],
                         cwd=tmp_path, env=environment, capture_output=True, text=True,
                         timeout=60, check=False)
    assert run.returncode == 0, run.stderr
    where, words = run.stdout.splitlines()
    assert Path(where).is_relative_to(venv)
    assert words == "['张伟', '在', '北京']"
    run = subprocess.run([python, "-m", "tavro", "--tags"], input="张伟在北京\n", cwd=tmp_path,
                         env=environment, capture_output=True, text=True, timeout=60, check=False)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["张伟/nr", "在/p", "北京/ns"]
