"""Reading: arrays over the document's buffer, values, colours, solids, the header."""

import gc
import io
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


def test_the_record_type_is_the_files_layout_in_little_endian():
    fields = zevastl.DTYPE.fields
    assert zevastl.DTYPE.itemsize == _zevastl.RECORD_SIZE
    assert [(name, fields[name][0].base.str, fields[name][0].shape, fields[name][1])
            for name in zevastl.DTYPE.names] == [("normals", "<f4", (3,), 0), ("vectors", "<f4", (3, 3), 12),
                                                  ("attr", "<u2", (1,), 48)]


def _gzip_object(path):
    import gzip
    packed = path.with_suffix(".stl.gz")
    packed.write_bytes(gzip.compress(path.read_bytes()))
    return gzip.open(packed, "rb"), str(packed)


def _after_a_prefix(path):
    shifted = path.with_suffix(".shifted")
    shifted.write_bytes(b"PREFIX" + path.read_bytes())
    f = open(shifted, "rb")
    assert f.read(6) == b"PREFIX"
    return f, str(shifted)


def _pipe(path):
    # The files are smaller than a pipe holds.
    r, w = os.pipe()
    os.write(w, path.read_bytes())
    os.close(w)
    return open(r, "rb"), None


# name: a function of the STL file's path giving (an open binary file object standing at the
# start of the STL, the name its mesh should show).
FILE_OBJECTS = {
    "opened with rb": lambda path: (open(path, "rb"), str(path)),
    "opened unbuffered": lambda path: (open(path, "rb", buffering=0), str(path)),
    "opened with r+b": lambda path: (open(path, "r+b"), str(path)),
    "opened from a descriptor": lambda path: (open(os.open(path, os.O_RDONLY), "rb"), None),
    "past a prefix": _after_a_prefix,
    "in memory": lambda path: (io.BytesIO(path.read_bytes()), None),
    "a pipe": _pipe,
    # Its descriptor is the compressed file's: the bytes read must be the ones it gives.
    "gzip": _gzip_object,
}


@pytest.mark.parametrize("kind", FILE_OBJECTS)
def test_a_binary_file_object_is_read_from_its_position_to_its_end(kind, tetra_file):
    expected = zevastl.read(tetra_file)
    f, name = FILE_OBJECTS[kind](tetra_file)
    with f:
        mesh = zevastl.read(f)
        assert f.read() == b"", "the object is left at its end"
    assert mesh.path == name
    assert mesh.data.tobytes() == expected.data.tobytes()
    assert (mesh.form, mesh.solids, mesh.header, mesh.warnings) == (expected.form, expected.solids,
                                                                   expected.header, expected.warnings)


def test_a_file_read_through_its_descriptor_is_found_again_after_the_object_is_gone(write_file):
    # Three facets of a tetrahedron: each has open edges, whose examples name their lines.
    path = write_file("open.stl", text_stl([("open", TETRA[:3])]))
    expected = zevastl.read(path).check()["examples"]
    assert any("line" in e for e in expected)
    with open(path, "rb") as f:
        mesh = zevastl.read(f)
    os.unlink(path)
    assert mesh.check()["examples"] == expected


def test_any_object_whose_read_gives_bytes_is_a_file_object(tetra_file):
    class Reader:
        def __init__(self, data):
            self.data = data

        def read(self):
            data, self.data = self.data, b""
            return data

    mesh = zevastl.read(Reader(tetra_file.read_bytes()))
    assert mesh.path is None
    assert mesh.data.tobytes() == zevastl.read(tetra_file).data.tobytes()


@pytest.mark.parametrize("source, message", [
    (lambda path: open(path, "r"), "binary mode"),
    (lambda path: type("Texts", (), {"read": lambda self: "solid x"})(), "gives bytes, not str"),
    (lambda path: 12, "a path or a binary file object, not int"),
])
def test_what_is_neither_a_path_nor_a_binary_file_object_is_refused(source, message, tetra_file):
    value = source(tetra_file)
    try:
        with pytest.raises(TypeError, match=message):
            zevastl.read(value)
    finally:
        if hasattr(value, "close"):
            value.close()


# How each form's file reads when a form is insisted on, from a path, from memory and from a
# file object.
def _read_file_object(path, **kw):
    with open(path, "rb") as f:
        return zevastl.read(f, **kw)


READERS = {
    "path": lambda path, **kw: zevastl.read(path, **kw),
    "bytes": lambda path, **kw: zevastl.read_bytes(path.read_bytes(), **kw),
    "file object": _read_file_object,
}


@pytest.mark.parametrize("reader", READERS)
def test_a_form_insisted_on_refuses_the_other_form(reader, tetra_file):
    actual = tetra_file.name.split("-")[1].split(".")[0]
    other = "binary" if actual == "text" else "text"
    read = READERS[reader]
    assert read(tetra_file, form=actual).form == actual
    assert read(tetra_file, form=None).form == actual
    with pytest.raises(zevastl.ReadContentError) as caught:
        read(tetra_file, form=other)
    assert caught.value.message == f"the file is a {actual} STL file, not {other}"
    assert f"the file is a {actual} STL file, not {other}" in str(caught.value)
    with pytest.raises(ValueError, match='form is "binary" or "text"'):
        read(tetra_file, form="ascii")
