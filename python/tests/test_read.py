"""Reading: arrays over the document's buffer, values, colours, solids, the header."""

import gc
import os
import pathlib
import warnings

import numpy as np
import pytest

import zevastl
from zevastl import _zevastl
from conftest import CORPUS, SQUARE, TETRA, binary_stl, corpus_files, text_stl


@pytest.fixture(params=["text", "binary"])
def tetra_file(request, write_file):
    data = text_stl([("tetra", TETRA)]) if request.param == "text" else binary_stl(TETRA, attr=[1, 2, 3, 4])
    return write_file(f"tetra-{request.param}.stl", data)


def test_arrays_are_views_of_the_documents_buffer_and_outlive_the_mesh(tetra_file):
    mesh = zevastl.read(tetra_file)
    data = mesh.data
    assert data.dtype == zevastl.DTYPE and data.dtype.itemsize == 50 and data.shape == (4,)
    assert not data.flags.owndata
    owner = data
    while isinstance(owner, np.ndarray):
        owner = owner.base
    assert isinstance(owner, _zevastl.Document)
    for view in (mesh.normals, mesh.vectors, mesh.attr, mesh.points):
        assert np.shares_memory(view, data)
    assert mesh.points.shape == (4, 9) and mesh.vectors.shape == (4, 3, 3)
    # numpy-stl makes its mesh over the same records.
    stl_mesh = _numpy_stl(required=False)
    if stl_mesh:
        assert np.shares_memory(stl_mesh.Mesh(data, calculate_normals=False).vectors, data)

    mesh.vectors[0, 0] = (7, 8, 9)
    assert mesh.points[0, :3].tolist() == [7, 8, 9]
    expected = np.array(TETRA, dtype=np.float32)
    expected[0, 0] = (7, 8, 9)

    del mesh, owner
    gc.collect()
    # Memory freed meanwhile must not be the array's.
    junk = [np.full(1000, i, dtype=np.float64) for i in range(200)]
    assert np.array_equal(data["vectors"], expected)
    del junk, data
    gc.collect()


def _numpy_stl(required=True):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            from stl import mesh as stl_mesh
        except ImportError:
            if required:
                pytest.skip("numpy-stl (python3-stl) is not installed")
            return None
    return stl_mesh


@pytest.mark.parametrize("name", corpus_files() or ["(corpus absent)"])
def test_values_equal_numpy_stls_on_the_corpus(name):
    path = CORPUS / name
    if not path.is_file():
        pytest.skip(f"the shared corpus is not at {CORPUS}")
    stl_mesh = _numpy_stl()
    try:
        theirs = stl_mesh.Mesh.from_file(str(path), calculate_normals=False)
    except Exception as e:  # numpy-stl gives up on some files this library reads or refuses
        pytest.skip(f"numpy-stl does not read it: {type(e).__name__}")
    try:
        mesh = zevastl.read(path)
    except zevastl.ReadError as e:
        pytest.fail(f"numpy-stl reads {len(theirs.data)} facets, this library fails: {e}")
    ours, expected = mesh.data, theirs.data
    if len(ours) != len(expected) and mesh.form == "text":
        # numpy-stl's from_file takes the first solid only; from_multi_file takes them all, where
        # it reads the file; where not, the first solid is compared.
        try:
            expected = np.concatenate([m.data for m in stl_mesh.Mesh.from_multi_file(str(path),
                                                                                       calculate_normals=False)])
        except Exception:
            assert len(ours) > len(expected)
            ours = ours[:len(expected)]
    assert len(ours) == len(expected)
    for field in ("normals", "vectors"):
        mine = np.ascontiguousarray(ours[field]).view(np.uint32)
        assert np.array_equal(mine, np.ascontiguousarray(expected[field]).view(np.uint32)), field
    assert np.array_equal(ours["attr"].ravel(), expected["attr"].ravel())


# Attribute words and what they read as under each header: (header, words, colour format,
# default colour, expected colours or None for no colour).
COLOR_CASES = {
    "rgb": (b"made with colours COLOR=\x10\x20\x30\x40", [0x001F, 0x03E0, 0x7C00, 0x8000, 0x0000],
            "rgb", (0x10, 0x20, 0x30, 0x40),
            [(248, 0, 0), (0, 248, 0), (0, 0, 248), None, None]),
    "bgr": (b"Colour of the material", [0x801F, 0x83E0, 0xFC00, 0x001F, 0x8000],
            "bgr", None,
            [(0, 0, 248), (0, 248, 0), (248, 0, 0), None, (0, 0, 0)]),
    "none": (b"plain header", [0x001F, 0x801F, 0, 0, 0], "none", None, [None] * 5),
}


@pytest.mark.parametrize("case", COLOR_CASES)
@pytest.mark.parametrize("colors", [True, False])
def test_colours_are_decoded_in_the_files_convention(case, colors, write_file):
    header, words, color_format, default, expected = COLOR_CASES[case]
    path = write_file("colours.stl", binary_stl(np.zeros((5, 3, 3)), attr=words, header=header))
    mesh = zevastl.read(path, colors=colors)
    assert mesh.attr.ravel().tolist() == words
    if not colors:
        assert mesh.color_format == "none" and mesh.default_color is None
        assert not mesh.has_color.any()
        return
    assert mesh.color_format == color_format
    assert mesh.default_color == default
    assert mesh.colors.shape == (5, 4) and mesh.colors.dtype == np.uint8
    assert mesh.has_color.tolist() == [e is not None for e in expected]
    for got, want in zip(mesh.colors.tolist(), expected):
        if want is not None:
            assert got == list(want) + [0]


def test_text_solids_are_index_ranges_with_their_names(write_file):
    path = write_file("solids.stl", text_stl([("first one", SQUARE), ("", TETRA[:1]), ("third", TETRA)]))
    mesh = zevastl.read(path)
    assert mesh.form == "text" and mesh.header is None
    assert mesh.solids == [("first one", 0, 2), ("", 2, 3), ("third", 3, 7)]
    assert np.array_equal(mesh.vectors[3:7], np.array(TETRA, dtype=np.float32))


def test_binary_header_form_and_one_unnamed_solid(write_file):
    header = b"STLEXP part \x01\x02"
    mesh = zevastl.read(write_file("part.stl", binary_stl(SQUARE, header=header)))
    assert mesh.form == "binary"
    assert mesh.header == header.ljust(80, b" ")
    assert mesh.solids == [("", 0, 2)]
    assert mesh.warnings == [] and mesh.complete


@pytest.mark.parametrize("kind", [str, bytes, pathlib.Path])
def test_paths_may_be_text_bytes_or_path_objects(kind, tetra_file):
    path = kind(os.fsencode(tetra_file)) if kind is bytes else kind(tetra_file)
    assert len(zevastl.read(path)) == 4


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview])
def test_read_bytes_reads_as_the_file_does(wrap, tetra_file):
    from_file = zevastl.read(tetra_file)
    from_memory = zevastl.read_bytes(wrap(tetra_file.read_bytes()))
    assert from_memory.path is None
    assert from_memory.data.tobytes() == from_file.data.tobytes()
    assert (from_memory.form, from_memory.solids, from_memory.header) == (from_file.form, from_file.solids,
                                                                         from_file.header)
