"""The README's "Using it from Python" works as written: its three lines
from `make build` to a plotted error curve (the build being this one), and
its example of the package."""
import os
import re
import subprocess

import pytest

from conftest import SOURCE_DIR, run_python

README = os.path.join(SOURCE_DIR, "README.md")


def section():
    text = open(README).read()
    start = text.index("## Using it from Python")
    return text[start:text.index("\n## ", start + 1)]


def test_three_lines_from_make_build_to_a_plotted_error_curve(tmp_path):
    lines = re.search(r"```sh\n(.*?)```", section(), re.S).group(1).strip().splitlines()
    assert len(lines) == 3 and lines[0] == "make build"
    # This build stands for the one `make build` makes, the sources' examples beside it.
    build = os.environ.get("ACEOPS_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
    os.symlink(build, tmp_path / "build")
    os.symlink(os.path.join(SOURCE_DIR, "examples"), tmp_path / "examples")
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    done = subprocess.run(["bash", "-e", "-c", "\n".join(lines[1:])], cwd=tmp_path,
                          env=environment, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "wrote error.png" in done.stdout
    picture = (tmp_path / "error.png").read_bytes()
    assert picture.startswith(b"\x89PNG") and len(picture) > 10000


def test_the_example_of_the_package_runs():
    code = re.search(r"```python\n(.*?)```", section(), re.S).group(1)
    done = run_python(code)
    assert done.returncode == 0, done.stderr
    assert "<aceops.AceOperatorSet: P = 6 (term count 84), levels 2..4" in done.stdout
    assert "total" in done.stdout
