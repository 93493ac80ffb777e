#!/usr/bin/env python3
"""Assembles the text sources of the default Data directory.

    python3 tools/prepare_default_sources.py OUT_DIR
    python3 tools/prepare_default_sources.py --check   (lists missing packages)

OUT_DIR receives our own files from data/ and the files made from Debian
packages by the scripts in tools/sources/ (one per origin); then
`tavro-build-data OUT_DIR DATA_DIR` makes the Data directory. docs/DATA.md
says which package feeds which file, under which licence.
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
DATA = os.path.join(REPO, "data")
SOURCES = os.path.join(HERE, "sources")

# What each origin needs from the system, and the package that provides it.
REQUIRED = [
    ("/usr/lib/python3/dist-packages/jieba/dict.txt", "python3-jieba"),
    ("/usr/lib/x86_64-linux-gnu/sunpinyin/data/lm_sc.t3g", "sunpinyin-data"),
    ("/usr/bin/tslminfo", "sunpinyin-utils"),
    ("/usr/share/friso/dict", "friso-dict"),
    ("/usr/share/wordnet", "wordnet-base"),
    ("/usr/share/unicode/Unihan_Variants.txt.bz2", "unicode-data"),
]

# Our own files, copied as they are.
OWN_FILES = ["NOTICE.txt", "Configure.xml", "tagset.txt", "charset.txt", "stopwords.txt", "roles.txt",
             "names.fsa.txt"]


def missing_packages():
    return sorted({package for path, package in REQUIRED if not os.path.exists(path)})


def run(script, *args):
    started = time.time()
    command = [sys.executable, os.path.join(SOURCES, script), *args]
    result = subprocess.run(command)
    if result.returncode != 0:
        raise SystemExit(f"prepare_default_sources: {script} failed (exit {result.returncode})")
    return time.time() - started


def main(argv):
    if len(argv) == 2 and argv[1] == "--check":
        missing = missing_packages()
        print(" ".join(missing))
        return 1 if missing else 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = argv[1]
    missing = missing_packages()
    if missing:
        print("prepare_default_sources: the default Data is built from Debian packages that are "
              "missing here: " + " ".join(missing), file=sys.stderr)
        print("install them with: sudo apt-get install " + " ".join(missing), file=sys.stderr)
        return 1
    os.makedirs(os.path.join(out, "english"), exist_ok=True)
    for name in OWN_FILES:
        shutil.copyfile(os.path.join(DATA, name), os.path.join(out, name))
    words = os.path.join(out, "words.txt")
    run("jieba.py", "--tagset", os.path.join(DATA, "tagset.txt"),
        "--extra", os.path.join(DATA, "core-extra.txt"), "--tags", os.path.join(DATA, "core-tags.txt"),
        "--words-out", words, "--context-out", os.path.join(out, "pos-context.txt"))
    run("sunpinyin.py", "--words", words, "--out", os.path.join(out, "bigrams.txt"))
    run("names.py", "--words", words, "--roles-out", os.path.join(out, "roles-by-word.txt"),
        "--context-out", os.path.join(out, "role-context.txt"))
    # Counts come from WordNet alone (--no-man), so the Data does not depend
    # on which manual pages a machine happens to have.
    run("english.py", "--out-dir", os.path.join(out, "english"), "--no-man")
    run("unihan.py", "--out", os.path.join(out, "variants.txt"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
