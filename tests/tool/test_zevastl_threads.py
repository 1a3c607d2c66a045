"""-t N / --threads N: every command that reads or writes gives the same output, warnings and status
on one thread and on many, for files large enough to take the parallel path, and refuses counts
that are not one."""

import os
import struct

import pytest

# Above the size from which the plug-in reads a file on several threads (ZEVASTLOptionDoc's
# kParallelThreshold, 8 MiB), with room to spare.
LARGE_BYTES = 10 << 20


def text_facet(i):
    x, y = i % 1000, i // 1000
    return ("facet normal 0 0 1\n outer loop\n  vertex %d %d 0\n  vertex %d.5 %d 0\n  vertex %d %d.25 0\n"
            " endloop\nendfacet\n" % (x, y, x, y, x, y))


def large_text():
    """Two solids, then one cut short, so that the read warns and drops a facet near the end: the
    warning, its position and which facets are kept must not depend on the threads."""
    first, facet = [], 0
    while sum(map(len, first)) < LARGE_BYTES // 2:
        first.append(text_facet(facet))
        facet += 1
    second = [text_facet(facet + i) for i in range(len(first))]
    data = ("solid first\n" + "".join(first) + "endsolid first\nsolid second\n" + "".join(second) +
            "endsolid second\nsolid cut\nfacet normal 0 0 1\n outer loop\n  vertex 1 2 3\n")
    return data.encode()


def large_binary():
    count = LARGE_BYTES // 50 + 1000
    header = b"COLOR=\x10\x20\x30\xff".ljust(80, b" ")
    records = bytearray()
    for i in range(count):
        x, y = float(i % 1000), float(i // 1000)
        records += struct.pack("<12fH", 0, 0, 1, x, y, 0, x + 0.5, y, 0, x, y + 0.25, 0, (i * 37) & 0xFFFF)
    return header + struct.pack("<I", count) + bytes(records)


@pytest.fixture(scope="module")
def large_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("large")
    made = {}
    for name, data in (("text.stl", large_text()), ("binary.stl", large_binary())):
        path = folder / name
        path.write_bytes(data)
        assert path.stat().st_size > LARGE_BYTES
        made[name] = str(path)
    return made


def outcome(tool, args, outputs=()):
    """What a run leaves: its status, standard output and error, and the bytes of each output file
    it wrote, which the next run writes again."""
    result = tool.run(*args, text=False)
    written = []
    for out in outputs:
        with open(out, "rb") as f:
            written.append(f.read())
        os.remove(out)
    return result.returncode, result.stdout, result.stderr, written


# (name, arguments before the input, output file name or None, arguments after the input)
COMMANDS = [
    ("info", ["info", "--json"], None),
    ("info-human", ["info"], None),
    ("check", ["check", "--json"], None),
    ("convert-text", ["convert", "--text"], "out.stl"),
    ("convert-binary", ["convert", "--binary"], "out.stl"),
    ("convert-transformed", ["convert", "--text", "--rotate", "z:30", "--center"], "out.stl"),
    ("repair", ["repair", "--json"], "out.stl"),
    ("render", ["render", "--size", "64"], "out.png"),
]


@pytest.mark.parametrize("name,args,out", COMMANDS, ids=[c[0] for c in COMMANDS])
@pytest.mark.parametrize("source", ["text.stl", "binary.stl"])
def test_output_is_the_same_on_one_thread_and_on_many(tool, large_files, name, args, out, source):
    inp = large_files[source]
    target = [tool.path(out)] if out else []
    runs = {}
    for threads in ("1", "4", "0"):
        runs[threads] = outcome(tool, args + ["-t", threads, inp] + target, target)
    assert runs["1"][0] in (0, 3), runs["1"][2]
    if source == "text.stl":
        # The facet cut short is warned of, on every count alike.
        assert b"warning" in runs["1"][2] or b"warning" in runs["1"][1]
    assert runs["4"] == runs["1"]
    assert runs["0"] == runs["1"]


def test_several_files_share_the_threads_and_report_as_one_at_a_time(tool, large_files):
    files = [large_files["text.stl"], large_files["binary.stl"]] * 2
    one = outcome(tool, ["check", "--json", "-j", "1", "-t", "1"] + files)
    for jobs, threads in (("2", "8"), ("4", "2"), ("2", "0")):
        assert outcome(tool, ["check", "--json", "-j", jobs, "--threads", threads] + files) == one


@pytest.mark.parametrize("command", ["info", "check", "convert", "repair", "render"])
@pytest.mark.parametrize("given,problem", [
    (["-t", "x"], '-t needs a whole number of threads (0: one per core), not "x"'),
    (["-t", "-1"], '-t needs a whole number of threads (0: one per core), not "-1"'),
    (["--threads=2.5"], '--threads needs a whole number of threads (0: one per core), not "2.5"'),
    (["--threads="], '--threads needs a whole number of threads (0: one per core), not ""'),
    (["--threads"], "--threads needs a number of threads"),
], ids=["word", "negative", "fraction", "empty", "missing"])
def test_a_count_that_is_not_one_is_a_usage_error(tool, command, given, problem):
    cube = tool.write("cube.stl", b"solid c\nendsolid c\n")
    operands = [cube] if command in ("info", "check") else [cube, tool.path("out.png" if command == "render" else "o.stl")]
    result = tool.run(command, *operands, *given)
    assert tool.usage_error(result, command) == problem
