"""info() and check(): the values and keys of `zevastl info --json` and `zevastl check --json`."""

import base64
import json
import os
import subprocess

import numpy as np
import pytest

import zevastl
from conftest import CORPUS, SQUARE, TETRA, binary_stl, corpus_files, text_stl, tool

# Meshes with one known defect each, in both forms.
DEFECTS = {
    "closed": TETRA,
    "open edge": TETRA[:3],
    "flipped normal and inside out": [[v[0], v[2], v[1]] for v in TETRA],
    "duplicate and degenerate": TETRA + [TETRA[1], [[0, 0, 0], [0, 0, 0], [1, 1, 1]]],
    "two parts": TETRA + [[[x + 5 for x in p] for p in f] for f in TETRA],
    "non-finite": SQUARE + [[[0, 0, float("nan")], [1, 0, 0], [0, 1, 0]]],
}


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("defects")
    made = []
    for i, (name, facets) in enumerate(DEFECTS.items()):
        normals = [np.cross(np.subtract(f[1], f[0]), np.subtract(f[2], f[0])) for f in facets]
        if name.startswith("flipped"):
            normals = [-n for n in normals]
        for form in ("text", "binary"):
            path = folder / f"{i}-{form}.stl"
            path.write_bytes(text_stl([(name, facets)]) if form == "text" else binary_stl(facets, normals=normals))
            made.append(str(path))
    # Names that are not UTF-8, of the file and of its solid, and a box of floats with no short
    # double form.
    odd = os.path.join(os.fsencode(folder), b"lat1\xe9-" + "月".encode() + b".stl")
    with open(odd, "wb") as f:
        f.write(text_stl([("solid@ name", [[[0.1, 0, 0], [1, 0.3, 0], [0, 1, 1e30]]])]).replace(b"@", b"\xff"))
    made.append(os.fsdecode(odd))
    readable = []
    for name in corpus_files():
        try:
            zevastl.read(CORPUS / name)
            readable.append(str(CORPUS / name))
        except zevastl.ReadError:
            pass
    return made + readable


def as_python_spells_it(line):
    """The tool's JSON line with the names that are not UTF-8 spelt as Python spells them (from
    their bytes, which the line has beside them) and the box's floats as Python holds them (the
    line has their shortest float form): what the package's dict for the same file is."""
    line = dict(line)
    if "file_bytes" in line:
        line["file"] = os.fsdecode(base64.b64decode(line["file_bytes"]))
    if "solids" in line:
        line["solids"] = [dict(s, name=base64.b64decode(s["name_bytes"]).decode("utf-8", "surrogateescape"))
                          if "name_bytes" in s else s for s in line["solids"]]
    if line.get("bbox"):
        line["bbox"] = {k: [None if v is None else float(np.float32(v)) for v in vs] for k, vs in line["bbox"].items()}
    return line


def test_a_name_that_is_not_utf8_comes_with_its_bytes(files):
    odd = files[len(DEFECTS) * 2]
    raw = os.fsencode(odd)
    (line,) = tool_json("info", [odd])
    # The tool's text is valid UTF-8, with U+FFFD for the byte that is not; the bytes are beside it.
    assert line["file"] == raw.decode("utf-8", "replace") and "\ufffd" in line["file"]
    assert base64.b64decode(line["file_bytes"]) == raw
    assert line["solids"] == [{"name": "solid\ufffd name", "name_bytes": base64.b64encode(b"solid\xff name").decode(),
                               "facets": 1}]
    assert line["bbox"] == {"min": [0, 0, 0], "max": [1, 1, 1e30]} and line["bbox"]["min"] != [0.1, 0, 0]
    # Python's spelling opens the file again, and its bytes are the same.
    mine = zevastl.read(odd).info()
    assert mine["file"] == odd and os.fsencode(mine["file"]) == raw
    assert mine["file_bytes"] == line["file_bytes"]
    assert mine["solids"][0]["name_bytes"] == line["solids"][0]["name_bytes"]
    assert zevastl.read(mine["file"]).info() == mine
    # A name that is UTF-8 has no bytes key, in either.
    assert "file_bytes" not in zevastl.read(files[0]).info()
    assert "file_bytes" not in tool_json("info", files[:1])[0]


def tool_json(command, paths):
    done = subprocess.run([tool(), command, "--json", "-j", "1", *paths], capture_output=True, text=True)
    assert done.returncode in (0, 3), done.stderr
    return [json.loads(line) for line in done.stdout.splitlines()]


@pytest.mark.parametrize("command", ["info", "check"])
def test_the_dicts_are_the_tools_json(command, files):
    expected = tool_json(command, files)
    got = [getattr(zevastl.read(p), command)() for p in files]
    assert len(expected) == len(files)
    for mine, theirs in zip(got, expected):
        assert mine == as_python_spells_it(theirs), theirs["file"]
        assert list(mine) == list(theirs)


def test_area_volume_and_box_are_infos(files):
    for path in files[:12]:
        mesh = zevastl.read(path)
        info = mesh.info()
        assert mesh.area() == info["area"]
        assert mesh.volume() == info["volume"]
        box = mesh.bbox()
        assert box.tolist() == [info["bbox"]["min"], info["bbox"]["max"]]


def test_check_examples_say_where(files):
    text, binary = (zevastl.read(files[2]).check(), zevastl.read(files[3]).check())
    assert text["boundary_edges"] == 3 and binary["boundary_edges"] == 3
    assert [e for e in text["examples"] if e["kind"] == "boundary_edge"] == [
        {"kind": "boundary_edge", "facet": i, "line": 2 + 7 * i} for i in range(3)]
    assert [e for e in binary["examples"] if e["kind"] == "boundary_edge"] == [
        {"kind": "boundary_edge", "facet": i, "byte": 84 + 50 * i} for i in range(3)]


def test_a_text_read_from_memory_gives_examples_without_lines(files):
    from_file = zevastl.read(files[2]).check()
    from_memory = zevastl.read_bytes(open(files[2], "rb").read()).check()
    assert from_memory["examples"] == [{k: v for k, v in e.items() if k != "line"} for e in from_file["examples"]]
    assert from_memory["file"] is None and from_memory["boundary_edges"] == from_file["boundary_edges"]


class CountingDocument:
    """Stands in for a mesh's native document, counting its examinations."""

    def __init__(self, document):
        self.document = document
        self.examinations = 0

    def examine(self, threads):
        self.examinations += 1
        return self.document.examine(threads)

    def __getattr__(self, name):
        return getattr(self.document, name)


def test_area_volume_box_and_info_share_one_examination_until_the_records_change():
    mesh = zevastl.read_bytes(binary_stl(TETRA))
    counting = mesh._document = CountingDocument(mesh._document)
    first = (mesh.area(), mesh.volume(), mesh.bbox().tolist(), mesh.info(threads=1))
    assert (mesh.area(threads=2), mesh.volume(), mesh.bbox().tolist(), mesh.info()) == first
    assert counting.examinations == 1
    # Through numpy, as a caller may at any time: the next question examines the records anew.
    mesh.vectors[:] *= 2
    area, volume = first[0], first[1]
    assert (mesh.area(), mesh.volume(), mesh.bbox().tolist()) == (4 * area, 8 * volume, [[0, 0, 0], [2, 2, 2]])
    assert counting.examinations == 2
    mesh.vectors[0, 0] = (0, 0, -1)
    assert mesh.volume() is None and mesh.bbox()[0].tolist() == [0, 0, -1]
    mesh.vectors[0, 0] = (0, 0, 0)
    mesh.vectors[:] /= 2
    assert (mesh.area(), mesh.volume(), mesh.bbox().tolist()) == first[:3]
    assert counting.examinations == 4


def test_the_fingerprint_sees_every_byte_whatever_the_threads():
    # More records than one hashed chunk holds, and a length that leaves a tail of single bytes.
    n = 2**16 + 3
    records = np.zeros(n, dtype=zevastl.DTYPE)
    records["vectors"] = np.arange(9 * n, dtype=np.float32).reshape(n, 3, 3)
    mesh = zevastl.read_bytes(binary_stl(records["vectors"]))
    document = mesh._document
    original = document.fingerprint(1)
    assert {document.fingerprint(t) for t in (0, 2, 5)} == {original}
    raw = mesh.data.view(np.uint8)
    size = raw.size
    for at in sorted({0, 7, 8, 31, 32, 2**16 * 50 - 1, 2**16 * 50, size - 9, size - 2, size - 1}):
        raw[at] ^= 0x10
        assert document.fingerprint(0) != original, at
        raw[at] ^= 0x10
    assert document.fingerprint(3) == original
