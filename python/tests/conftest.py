"""Helpers shared by the zevastl tests: STL files made in memory, the shared corpus."""

import json
import os
import pathlib

import numpy as np
import pytest

import zevastl

REPO = pathlib.Path(__file__).resolve().parents[2]
CORPUS = REPO.parent / "shared" / "corpus"


def binary_stl(vectors, normals=None, attr=None, header=b"", count=None):
    """The bytes of a binary STL file: header padded to 80 bytes, the count (the records' unless
    given), the records."""
    vectors = np.asarray(vectors, dtype=np.float32).reshape(-1, 3, 3)
    records = np.zeros(len(vectors), dtype=zevastl.DTYPE)
    records["vectors"] = vectors
    if normals is not None:
        records["normals"] = np.asarray(normals, dtype=np.float32).reshape(-1, 3)
    if attr is not None:
        records["attr"][:, 0] = np.asarray(attr, dtype=np.uint16)
    n = len(vectors) if count is None else count
    return header.ljust(80, b" ")[:80] + np.uint32(n).tobytes() + records.tobytes()


def text_stl(solids):
    """The bytes of a text STL file from [(name, [facet vertices (3, 3)])]."""
    lines = []
    for name, facets in solids:
        lines.append(f"solid {name}".rstrip())
        for v in facets:
            lines += ["  facet normal 0 0 1", "    outer loop"]
            lines += [f"      vertex {p[0]!r} {p[1]!r} {p[2]!r}" for p in np.asarray(v, dtype=float).tolist()]
            lines += ["    endloop", "  endfacet"]
        lines.append(f"endsolid {name}".rstrip())
    return ("\n".join(lines) + "\n").encode()


# Two triangles of a unit square and a closed tetrahedron.
SQUARE = [[[0, 0, 0], [1, 0, 0], [1, 1, 0]], [[0, 0, 0], [1, 1, 0], [0, 1, 0]]]
TETRA = [[[0, 0, 0], [0, 1, 0], [1, 0, 0]], [[0, 0, 0], [1, 0, 0], [0, 0, 1]],
         [[0, 0, 0], [0, 0, 1], [0, 1, 0]], [[1, 0, 0], [0, 1, 0], [0, 0, 1]]]


def corpus_oracle():
    oracle = CORPUS / "ORACLE.json"
    if not oracle.is_file():
        pytest.skip(f"the shared corpus is not at {CORPUS}")
    with open(oracle) as f:
        return json.load(f)["files"]


def corpus_files():
    """Paths of the corpus files, or an empty list when the corpus is absent."""
    oracle = CORPUS / "ORACLE.json"
    if not oracle.is_file():
        return []
    with open(oracle) as f:
        return sorted(json.load(f)["files"])


@pytest.fixture
def write_file(tmp_path):
    """write_file(name, bytes) -> path of a new file in the test's temporary folder."""
    def make(name, data):
        path = tmp_path / name
        path.write_bytes(data)
        return path
    return make


@pytest.fixture(autouse=True)
def no_save_mode(monkeypatch):
    # The environment's save mode overrides every write's form.
    monkeypatch.delenv("OMX_SAVE_MODE", raising=False)


def tool():
    path = os.environ.get("ZEVASTL_TOOL")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("the zevastl tool is not known (ZEVASTL_TOOL)")
    return path
