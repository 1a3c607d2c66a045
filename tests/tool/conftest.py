"""What every end-to-end test of the zevastl tool shares: the built program, run as a user runs it,
in a temporary folder of its own.

    python3 -m pytest tests/tool/test_zevastl.py --zevastl build/bin/zevastl
"""

import json
import os
import subprocess
import tempfile

import pytest


def pytest_addoption(parser):
    group = parser.getgroup("zevastl")
    group.addoption("--zevastl", metavar="PROGRAM", help="the zevastl program under test")
    group.addoption("--interposer", metavar="LIBRARY", help="the save interposer the save tests preload")
    group.addoption("--man-page", metavar="FILE", help="the man page the build wrote")


def given(config, name):
    value = config.getoption(name)
    if not value:
        raise pytest.UsageError("--%s is needed" % name.replace("_", "-"))
    return os.path.abspath(value)


class Tool:
    """The program, a temporary folder for its files, and an environment without OMX_SAVE_MODE, so that
    the form of a save is what the test asks for."""

    def __init__(self, program, folder):
        self.program = program
        self.folder = folder
        self.env = dict(os.environ)
        self.env.pop("OMX_SAVE_MODE", None)

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run(self, *args, env=None, text=True, **kwargs):
        """The tool's run with args; its output as text unless text is false (images, piped meshes)."""
        kwargs.setdefault("timeout", 120)
        if "stdout" not in kwargs and "stderr" not in kwargs:
            kwargs["capture_output"] = True
        return subprocess.run([self.program, *args], text=text, env=env or self.env, **kwargs)

    def info(self, path):
        """What `info --json` says of one file that it reads."""
        result = self.run("info", "--json", path)
        assert result.returncode == 0, result.stderr
        lines = result.stdout.splitlines()
        assert len(lines) == 1
        return json.loads(lines[0])

    @staticmethod
    def usage_error(result, command=None):
        """The problem a usage error names, after checking its form: status 2, nothing on standard
        output, and on standard error one line naming the problem and one pointing to the help of
        command (of the tool when None)."""
        stderr = result.stderr.decode() if isinstance(result.stderr, bytes) else result.stderr
        assert result.returncode == 2, stderr
        assert not result.stdout
        lines = stderr.split("\n")
        assert len(lines) == 3 and lines[2] == "", stderr
        assert lines[0].startswith("zevastl: "), stderr
        assert lines[1] == ("see zevastl %s --help" % command if command else "see zevastl --help"), stderr
        return lines[0][len("zevastl: "):]


@pytest.fixture
def tool(request):
    with tempfile.TemporaryDirectory() as folder:
        yield Tool(given(request.config, "zevastl"), folder)


@pytest.fixture
def interposer(request):
    return given(request.config, "interposer")


@pytest.fixture
def man_page(request):
    return given(request.config, "man_page")

