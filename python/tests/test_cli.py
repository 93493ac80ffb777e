"""python -m tavro against the tavro command: same options, same bytes."""

import os
import subprocess

import pytest

from conftest import run_python

# Lines with what the command treats specially: blank lines, CR LF, a
# byte-order mark at a line start and inside, NUL bytes, an invalid byte,
# TABs and backslashes (escaped in tsv), quotes (escaped in json), English.
UTF8_INPUT = ("张伟在北京大学学习。\n\n他说：“今天的天气很好！”\r\n"
              "\ufeff我们在北京\ufeff学习\n"
              "abc\tdef\\g \"quoted\"\n").encode("utf-8") + b"x\x00y\xff\xfe\x80z\n" + "Hello world. 北京".encode("utf-8")


def _tool():
    tool = os.environ.get("TAVRO_CLI")
    if not tool or not os.path.exists(tool):
        pytest.skip("TAVRO_CLI names no tavro command")
    return tool


def _both(args, data_root, stdin, tmp_path=None):
    tool = subprocess.run([_tool(), "-d", str(data_root), *args], input=stdin,
                          capture_output=True, timeout=60, check=False)
    ours = run_python("-m", "tavro", "-d", str(data_root), *args, stdin=stdin)
    return tool, ours


@pytest.mark.parametrize("encoding", ["utf-8", "gbk", "big5"])
@pytest.mark.parametrize("form", ["text", "tsv", "json"])
@pytest.mark.parametrize("tags", [[], ["--tags"]])
def test_same_output_as_the_command(data_root, encoding, form, tags):
    text = UTF8_INPUT
    if encoding != "utf-8":
        # Characters of the encoding, then bytes that are none.
        source = "张伟在北京大学学习。\n\nabc\tdef\\g\nHello 北京\n" if encoding == "gbk" \
            else "我們在北京\n\nabc\tdef\\g\n"
        text = source.encode(encoding) + b"\x80\xff\x81\x00x\n"
    tool, ours = _both(["--encoding", encoding, "--format", form, *tags], data_root, text)
    assert tool.returncode == 0, tool.stderr
    assert ours.returncode == 0, ours.stderr.decode()
    assert ours.stdout == tool.stdout
    assert ours.stdout.count(b"\n") >= 4


def test_files_output_file_and_user_dictionary(data_root, tmp_path):
    first, second = tmp_path / "a.txt", tmp_path / "b.txt"
    first.write_text("他研究机器翻译。\n", encoding="utf-8")
    second.write_text("张伟在北京。\n", encoding="utf-8")
    words = tmp_path / "words.txt"
    words.write_text("# mine\n机器翻译 vn\n\n坏 行 多\n", encoding="utf-8")
    out = tmp_path / "out.json"
    ours = run_python("-m", "tavro", "-d", str(data_root), "--format", "json",
                      "--user-dict", str(words), "-o", str(out), str(first), "-", str(second),
                      stdin="我们\n".encode())
    assert ours.returncode == 0, ours.stderr.decode()
    assert ours.stdout == b""
    assert f"{words}:4:".encode() in ours.stderr, "the bad line is reported with its number"
    lines = out.read_text(encoding="utf-8").splitlines()
    assert any('"word":"机器翻译","tag":"vn"' in line for line in lines)
    assert lines[-1].endswith('"line":3}'), "lines count across all inputs"
    assert list(tmp_path.glob("out.json.tmp-*")) == []


@pytest.mark.parametrize("args, status", [
    (["--format", "xml"], 2),
    (["--encoding", "latin-1"], 2),
    (["--no-such-option"], 2),
    (["/nonexistent/input.txt"], 1),
    (["--user-dict", "/nonexistent/words.txt"], 1),
    (["-d", "/nonexistent"], 1),
])
def test_errors_leave_no_output(data_root, tmp_path, args, status):
    out = tmp_path / "out.txt"
    out.write_text("old")
    ours = run_python("-m", "tavro", "-d", str(data_root), "-o", str(out), *args,
                      stdin="北京\n".encode())
    assert ours.returncode == status, ours.stderr.decode()
    assert ours.stderr
    assert out.read_text() == "old"


ANALYSIS_LINES = ("他们研究计算机软件。我们喜欢计算机软件，学生使用计算机软件。\n"
                  "公司发展计算机软件技术，老师说计算机软件很重要。大家买计算机软件吗？\n"
                  "计算机软件市场很大，中国的计算机软件企业很多。\x00北京\n")


@pytest.mark.parametrize("args", [
    ["keywords", "{a}"],
    ["keywords", "-w", "-n", "2", "{a}", "{b}"],
    ["keywords", "--each-line", "-w"],
    ["newwords", "-w", "{a}"],
    ["newwords", "-w", "{dir}"],
    ["newwords", "{a}", "{missing}"],
    ["newwords", "--batch", "-n", "1", "-"],
    ["fingerprint", "{a}", "-"],
    ["fingerprint", "--each-line", "{a}"],
    ["keywords", "{missing}"],
    ["keywords", "-n", "-1", "{a}"],
])
def test_analysis_commands_like_the_command(data_root, tmp_path, args):
    (tmp_path / "dir" / "sub").mkdir(parents=True)
    for path in (tmp_path / "a.txt", tmp_path / "dir" / "sub" / "b.txt", tmp_path / "dir" / "c.txt"):
        path.write_text(ANALYSIS_LINES, encoding="utf-8")
    names = {"a": tmp_path / "a.txt", "b": tmp_path / "dir" / "c.txt", "dir": tmp_path / "dir",
             "missing": tmp_path / "missing.txt"}
    args = [arg.format(**names) for arg in args]
    stdin = ANALYSIS_LINES.encode()
    tool, ours = _both(args, data_root, stdin)
    assert (ours.returncode, ours.stdout) == (tool.returncode, tool.stdout), ours.stderr.decode()
    assert tool.returncode != 0 or tool.stdout
