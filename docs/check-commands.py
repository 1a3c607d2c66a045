#!/usr/bin/env python3
"""Runs the transcripts of the documentation and says where what they show differs from what the
commands print today.

    python3 docs/check-commands.py [FILE.md ...]   (default: README.md, docs/*.md, python/README.md)

A transcript is a fenced block whose first line starts with "$ ". Each "$ COMMAND" line runs in
bash from the repository's root, standard error joined to standard output, and the lines after it,
up to the next "$ ", must be what it prints. A block whose commands start an interpreter
("$ PYTHONPATH=build/python /usr/bin/python3") and go on with ">>> " lines is run by doctest in
that interpreter, with those variables. Commands of one file run in order, so a file made by one
is there for the next. Commands that name ../shared/corpus are skipped when the corpus is not
beside the repository. Other blocks (set-up commands, long benchmarks) are not run here.

Exit status: 0 when every transcript printed what it shows, 1 otherwise. Python 3 stdlib only.
"""

import difflib
import glob
import os
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "..", "shared", "corpus")


def transcripts(path):
    """(line number, block lines) of every fenced block that starts with "$ "."""
    blocks, block, start = [], None, 0
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.lstrip().startswith("```"):
                if block is None:
                    block, start = [], number + 1
                else:
                    if block and block[0].startswith("$ "):
                        blocks.append((start, block))
                    block = None
            elif block is not None:
                block.append(line)
    return blocks


def run_shell(block, start, where):
    failures = 0
    steps = []
    for offset, line in enumerate(block):
        if line.startswith("$ "):
            steps.append((start + offset, line[2:], []))
        else:
            steps[-1][2].append(line)
    for number, command, shown in steps:
        if "../shared/corpus" in command and not os.path.isdir(CORPUS):
            print(f"{where}:{number}: skipped (no ../shared/corpus): {command}")
            continue
        done = subprocess.run(["bash", "-c", command], cwd=ROOT, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, errors="replace")
        printed = done.stdout.rstrip("\n").split("\n") if done.stdout.rstrip("\n") else []
        if printed != shown:
            failures += 1
            print(f"{where}:{number}: {command}")
            sys.stdout.writelines(line + "\n" for line in difflib.unified_diff(
                shown, printed, "shown", "printed", lineterm=""))
    return failures


def run_python(block, start, where):
    words = shlex.split(block[0][2:])
    environment = dict(os.environ)
    while words and "=" in words[0]:
        name, value = words.pop(0).split("=", 1)
        environment[name] = value
    session = "\n".join(block[1:]) + "\n"
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(session)
    try:
        # Each example is shown as the interpreter prints it; doctest compares exactly that.
        code = ("import doctest, sys; r = doctest.testfile(sys.argv[1], module_relative=False); "
                "sys.exit(1 if r.failed else 0)")
        done = subprocess.run(words + ["-c", code, f.name], cwd=ROOT, env=environment,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    finally:
        os.unlink(f.name)
    if done.returncode != 0:
        print(f"{where}:{start}: the session differs from what the interpreter prints")
        print(done.stdout.replace(f.name, f"the session at {where}:{start}"))
        return 1
    return 0


def main():
    files = sys.argv[1:] or (["README.md"] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
                             + ["python/README.md"])
    checked = failures = 0
    for name in files:
        path = os.path.join(ROOT, name)
        where = os.path.relpath(path, ROOT)
        for start, block in transcripts(path):
            checked += 1
            if any(line.startswith(">>> ") for line in block):
                failures += run_python(block, start, where)
            else:
                failures += run_shell(block, start, where)
    print(f"{checked} transcripts, {failures} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
