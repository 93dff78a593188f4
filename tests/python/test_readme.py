"""The README's Python example runs as written."""

import os
import re
from pathlib import Path

import pytest


def python_blocks(title="From Python"):
    readme = Path(os.environ.get("MODDET_SOURCE_DIR", Path(__file__).parents[2])) / "README.md"
    text = readme.read_text()
    section = text.split(f"\n## {title}\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def test_readme_example_runs(capsys):
    pytest.importorskip("sympy")
    blocks = python_blocks()
    assert blocks
    for code in blocks:
        exec(compile(code, "README.md", "exec"), {})
    assert "the points must be distinct" in capsys.readouterr().out


def test_readme_dense_example_runs(capsys):
    pytest.importorskip("sympy")
    blocks = python_blocks("Dense matrices")
    assert blocks
    for code in blocks:
        exec(compile(code, "README.md", "exec"), {})
    assert "row 1, column 2: division by zero" in capsys.readouterr().out
