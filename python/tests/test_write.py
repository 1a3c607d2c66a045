"""Writing arrays, and reading them back."""

import re
import warnings

import numpy as np
import pytest

import zevastl
from conftest import SQUARE, TETRA, binary_stl

NUMBER = re.compile(rb"(?:normal|vertex)((?:\s+\S+){3})")


def awkward_floats(n, seed):
    """Floats of every kind a file may hold: tiny, huge, subnormal, negative zero, integral."""
    rng = np.random.default_rng(seed)
    values = (rng.standard_normal(n * 9) * 10.0 ** rng.integers(-30, 30, n * 9)).astype(np.float32)
    values[:6] = [0.0, -0.0, 1e-45, -3.4028235e38, 1.0, 123456792.0]
    return values.reshape(n, 3, 3)


def text_numbers(path):
    """Every number of a text file's normal and vertex lines, as Python floats (doubles)."""
    return [float(t) for m in NUMBER.finditer(path.read_bytes()) for t in m.group(1).split()]


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_binary_round_trip_keeps_every_float_bit_for_bit(dtype, tmp_path):
    vectors = awkward_floats(500, 1)
    normals = awkward_floats(500, 2).reshape(-1, 9)[:, :3]
    path = tmp_path / "out.stl"
    zevastl.write(path, vectors.astype(dtype), normals=normals.astype(dtype))
    mesh = zevastl.read(path)
    assert mesh.form == "binary" and len(mesh) == 500
    assert np.array_equal(np.ascontiguousarray(mesh.vectors).view(np.uint32), vectors.view(np.uint32))
    assert np.array_equal(np.ascontiguousarray(mesh.normals).view(np.uint32), normals.view(np.uint32))
    assert not mesh.attr.any() and mesh.color_format == "none" and mesh.default_color is None


def test_text_round_trip_keeps_every_double_bit_for_bit(tmp_path):
    rng = np.random.default_rng(3)
    vectors = rng.standard_normal((300, 3, 3)) * 10.0 ** rng.integers(-200, 200, (300, 3, 3))
    vectors.flat[:4] = [0.1, -0.0, 5e-324, 1.7976931348623157e308]
    normals = rng.standard_normal((300, 3))
    path = tmp_path / "out.stl"
    zevastl.write(path, vectors, normals=normals, form="text")
    written = np.array(text_numbers(path)).reshape(300, 12)
    assert np.array_equal(written[:, :3].view(np.uint64), normals.view(np.uint64))
    assert np.array_equal(written[:, 3:].reshape(300, 3, 3).view(np.uint64), vectors.view(np.uint64))
    mesh = zevastl.read(path)
    assert mesh.form == "text"
    # The read narrows each double once, as numpy does (beyond the float range to infinities).
    with np.errstate(over="ignore"):
        assert np.array_equal(mesh.vectors, vectors.astype(np.float32))


def test_float_precision_text_is_short_and_reads_back_the_same_floats(tmp_path):
    vectors = awkward_floats(300, 4)
    normals = awkward_floats(100, 5).reshape(300, 3)
    zevastl.write(tmp_path / "float.stl", vectors, normals=normals, form="text", precision="float")
    zevastl.write(tmp_path / "double.stl", vectors, normals=normals, form="text", precision="double")
    values = np.array(text_numbers(tmp_path / "float.stl")).reshape(300, 12)[:, 3:]
    assert np.array_equal(values.astype(np.float32).reshape(300, 3, 3).view(np.uint32), vectors.view(np.uint32))
    assert (tmp_path / "float.stl").stat().st_size < (tmp_path / "double.stl").stat().st_size
    assert np.array_equal(zevastl.read(tmp_path / "float.stl").vectors, vectors)


@pytest.mark.parametrize("form", ["binary", "text"])
def test_missing_normals_follow_the_winding(form, tmp_path):
    vectors = np.array(TETRA + [[[0, 0, 0], [1, 0, 0], [2, 0, 0]]], dtype=np.float64) * 3
    zevastl.write(tmp_path / "out.stl", vectors, form=form)
    normals = zevastl.read(tmp_path / "out.stl").normals
    cross = np.cross(vectors[:, 1] - vectors[:, 0], vectors[:, 2] - vectors[:, 0])
    length = np.linalg.norm(cross, axis=1, keepdims=True)
    expected = np.divide(cross, length, out=np.zeros_like(cross), where=length > 0)
    assert np.allclose(normals, expected, atol=1e-7)
    assert normals[-1].tolist() == [0, 0, 0]


def test_colours_and_default_colour_are_written_and_read_back(tmp_path):
    colors = np.array([[255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255], [1, 2, 3, 4]], np.uint8)
    has = np.array([True, True, True, False])
    path = tmp_path / "coloured.stl"
    zevastl.write(path, TETRA, colors=colors, has_color=has, default_color=(10, 20, 30))
    mesh = zevastl.read(path)
    assert mesh.color_format == "rgb" and mesh.default_color == (10, 20, 30, 255)
    assert mesh.has_color.tolist() == has.tolist()
    assert mesh.colors[:3, :3].tolist() == [[248, 0, 0], [0, 248, 0], [0, 0, 248]]
    # A facet without a colour takes the object's: bit 15 set.
    assert mesh.attr[3, 0] == 0x8000


def test_saving_a_read_mesh_keeps_its_colours_in_either_convention(tmp_path):
    words = [0x801F, 0x83E0, 0xFC00, 0x0001, 0xBDEF]
    source = tmp_path / "bgr.stl"
    source.write_bytes(binary_stl(np.arange(45).reshape(5, 3, 3), attr=words, header=b"Colour"))
    mesh = zevastl.read(source)
    assert mesh.color_format == "bgr"
    mesh.save(tmp_path / "rgb.stl")
    again = zevastl.read(tmp_path / "rgb.stl")
    assert again.color_format == "rgb"
    assert again.has_color.tolist() == mesh.has_color.tolist()
    assert again.colors[again.has_color].tolist() == mesh.colors[mesh.has_color].tolist()
    assert np.array_equal(again.vectors, mesh.vectors) and np.array_equal(again.normals, mesh.normals)


def test_named_solids_survive_a_text_write(tmp_path):
    vectors = np.array(SQUARE + TETRA, dtype=np.float64)
    solids = [("square", 0, 2), ("", 2, 3), ("tetra part", 3, 6)]
    for precision in ("double", "float"):
        path = tmp_path / f"{precision}.stl"
        zevastl.write(path, vectors, form="text", solids=solids, precision=precision)
        mesh = zevastl.read(path)
        assert mesh.solids == solids, precision
        mesh.save(tmp_path / "again.stl", form="text")
        assert zevastl.read(tmp_path / "again.stl").solids == solids


def test_a_binary_write_replaces_the_old_file_whole(tmp_path):
    path = tmp_path / "out.stl"
    path.write_bytes(b"x" * 100000)
    zevastl.write(path, SQUARE)
    assert path.stat().st_size == 84 + 2 * 50


@pytest.mark.parametrize("layout", ["reversed", "fortran", "record fields", "every other"])
@pytest.mark.parametrize("form", ["binary", "text"])
def test_arrays_in_any_layout_write_what_their_values_are(layout, form, tmp_path):
    rng = np.random.default_rng(12)
    vectors = rng.standard_normal((200, 3, 3)).astype(np.float32)
    normals = rng.standard_normal((200, 3)).astype(np.float32)
    zevastl.write(tmp_path / "plain.stl", vectors, normals=normals, form=form)
    if layout == "reversed":
        v, n = vectors[::-1].copy()[::-1], normals[::-1].copy()[::-1]
    elif layout == "fortran":
        v, n = np.asfortranarray(vectors), np.asfortranarray(normals)
    elif layout == "record fields":
        records = np.zeros(200, dtype=zevastl.DTYPE)
        records["vectors"], records["normals"] = vectors, normals
        v, n = records["vectors"], records["normals"]
    else:
        v, n = np.repeat(vectors, 2, axis=0)[::2], np.repeat(normals, 2, axis=0)[::2]
    assert not v.flags.c_contiguous
    zevastl.write(tmp_path / "strided.stl", v, normals=n, form=form)
    assert (tmp_path / "strided.stl").read_bytes() == (tmp_path / "plain.stl").read_bytes()


@pytest.mark.parametrize("mode, form, written", [("0", "binary", "text"), ("2", "text", "binary")])
def test_the_save_mode_variable_decides_and_says_so(mode, form, written, monkeypatch, tmp_path):
    monkeypatch.setenv("OMX_SAVE_MODE", mode)
    vectors = np.array(TETRA, dtype=np.float64) + 0.1
    with pytest.warns(RuntimeWarning, match="OMX_SAVE_MODE"):
        zevastl.write(tmp_path / "out.stl", vectors, form=form)
    mesh = zevastl.read(tmp_path / "out.stl")
    assert mesh.form == written
    assert np.array_equal(mesh.vectors, vectors.astype(np.float32))


def _records_with_words(n, seed):
    rng = np.random.default_rng(seed)
    records = np.zeros(n, dtype=zevastl.DTYPE)
    records["vectors"] = rng.standard_normal((n, 3, 3)).astype(np.float32)
    records["normals"] = rng.standard_normal((n, 3)).astype(np.float32)
    records["attr"][:, 0] = rng.integers(0, 2**16, n)
    return records


@pytest.mark.parametrize("case", ["words", "zero words", "slice", "read-only", "colours", "text", "save mode"])
def test_fields_of_records_write_the_bytes_their_values_give(case, monkeypatch, tmp_path):
    """Fields of a record array are written where they lie when that gives the same bytes as
    copies of them; the words beneath are never written in place of what the call asks for."""
    records = _records_with_words(300, 21)
    kwargs = {}
    if case == "zero words":
        records["attr"] = 0
    elif case == "slice":
        records = records[7:250]
    elif case == "read-only":
        np.save(tmp_path / "records.npy", records)
        records = np.load(tmp_path / "records.npy", mmap_mode="r")
    elif case == "colours":
        kwargs = {"colors": np.full((300, 4), 200, np.uint8), "default_color": (1, 2, 3)}
    elif case == "text":
        kwargs = {"form": "text", "precision": "float"}
    elif case == "save mode":
        # Asked for text, made binary by the variable: the words must still be the plain ones.
        monkeypatch.setenv("OMX_SAVE_MODE", "2")
        kwargs = {"form": "text", "precision": "float"}
    v, n = records["vectors"], records["normals"]
    if case in ("zero words", "slice", "read-only", "text"):
        assert zevastl._mesh._records_beneath(v, n, len(records)) is not None, "written where they lie"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        zevastl.write(tmp_path / "fields.stl", v, normals=n, **kwargs)
        zevastl.write(tmp_path / "copies.stl", np.array(v), normals=np.array(n), **kwargs)
    assert (tmp_path / "fields.stl").read_bytes() == (tmp_path / "copies.stl").read_bytes()
    mesh = zevastl.read(tmp_path / "fields.stl")
    assert np.array_equal(mesh.vectors, v)
    if mesh.form == "binary" and case != "colours":
        assert not mesh.attr.any()


def test_only_fields_of_one_contiguous_record_array_are_taken_as_records(tmp_path):
    records = _records_with_words(50, 22)
    other = records.copy()
    beneath = zevastl._mesh._records_beneath
    assert beneath(records["vectors"], records["normals"], 50) is not None
    assert beneath(records[5:9]["vectors"], records[5:9]["normals"], 4).nbytes == 200
    assert beneath(records["vectors"], other["normals"], 50) is None, "two arrays"
    assert beneath(records[1:]["vectors"], records[:-1]["normals"], 49) is None, "fields of different records"
    assert beneath(records[::2]["vectors"], records[::2]["normals"], 25) is None, "every other record"
    assert beneath(np.array(records["vectors"]), np.array(records["normals"]), 50) is None, "copies"
    big = records.astype(records.dtype.newbyteorder(">"))
    assert beneath(big["vectors"], big["normals"], 50) is None, "big-endian floats"
    mesh = zevastl.read_bytes(binary_stl(np.arange(45).reshape(5, 3, 3)))
    assert beneath(mesh.vectors, mesh.normals, 5) is not None, "a read mesh's own buffer"


def test_saving_a_read_mesh_without_colours_writes_plain_words(tmp_path):
    words = [0x801F, 0x83E0, 0xFC00, 0x0001, 0xBDEF]
    source = tmp_path / "coloured.stl"
    source.write_bytes(binary_stl(np.arange(45).reshape(5, 3, 3), attr=words, header=b"Colour"))
    mesh = zevastl.read(source)
    mesh.save(tmp_path / "plain.stl", colors=False)
    again = zevastl.read(tmp_path / "plain.stl")
    assert not again.attr.any() and again.color_format == "none"
    assert np.array_equal(again.data[["normals", "vectors"]], mesh.data[["normals", "vectors"]])
    assert mesh.attr[:, 0].tolist() == words, "the read mesh is left as it was"


def test_a_single_word_anywhere_in_a_large_record_array_keeps_the_words_plain(tmp_path):
    """The words of large record arrays are checked in parts, side by side: a word that is not 0
    at the edge of any part still makes the write build plain records."""
    n = 2**20 + 7
    records = np.zeros(n, dtype=zevastl.DTYPE)
    records["vectors"][:, 1, 0] = 1
    records["vectors"][:, 2, 1] = 1
    records["normals"][:, 2] = 1
    path = tmp_path / "big.stl"
    for at in sorted({0, n // 4 - 1, n // 4, n // 3, n // 2 - 1, n // 2, 2 * n // 3, 3 * n // 4, n - 1}):
        records["attr"][at] = 0x801F
        zevastl.write(path, records["vectors"], normals=records["normals"], durable=False)
        words = np.fromfile(path, dtype="<u2", offset=84 + 48, count=1 + 25 * (n - 1))[::25]
        assert len(words) == n and not words.any(), at
        records["attr"][at] = 0


def test_the_native_write_takes_its_options_by_keyword(tmp_path):
    from zevastl import _zevastl
    vectors = np.array(TETRA, dtype=np.float32)
    path = tmp_path / "native.stl"
    outcome = _zevastl.write(bytes(path), vectors)
    assert outcome == {"ok": True, "errno": 0, "text": False, "events": []}
    zevastl.write(tmp_path / "package.stl", vectors)
    assert path.read_bytes() == (tmp_path / "package.stl").read_bytes()
    assert _zevastl.write(bytes(path), vectors.astype(np.float64), text=True, solids=[("t", 0, 4)])["text"]
    assert zevastl.read(path).solids == [("t", 0, 4)]
    with pytest.raises(TypeError):
        _zevastl.write(bytes(path), vectors, None)


# name: (write's colour arguments, whether the header carries "COLOR=", the four words)
COLOUR_MARKER_CASES = {
    "no colour at all": ({}, False, [0, 0, 0, 0]),
    "colours that no facet has": ({"colors": np.full((4, 3), 200, np.uint8), "has_color": np.zeros(4, bool)},
                                  False, [0, 0, 0, 0]),
    "a default colour alone": ({"default_color": (10, 20, 30)}, True, [0x8000] * 4),
    "one facet with a colour": ({"colors": np.full((4, 3), 255, np.uint8), "has_color": [False, True, False, False]},
                                True, [0x8000, 0x7FFF, 0x8000, 0x8000]),
}


@pytest.mark.parametrize("case", COLOUR_MARKER_CASES)
def test_a_mesh_without_any_colour_is_written_without_the_colour_marker(case, tmp_path):
    """Readers that take bit 15 of a word for "this facet has a colour" show a mesh whose words
    are 0x8000 black: a mesh without any colour gets words 0 and no "COLOR=", as other
    programs write one; a mesh with colours is written as before."""
    arguments, marked, words = COLOUR_MARKER_CASES[case]
    path = tmp_path / "out.stl"
    zevastl.write(path, TETRA, **arguments)
    data = path.read_bytes()
    assert (b"COLOR=" in data[:80]) == marked
    assert np.frombuffer(data, "<u2", offset=84 + 48, count=1 + 25 * 3)[::25].tolist() == words
    mesh = zevastl.read(path)
    assert mesh.color_format == ("rgb" if marked else "none")
    assert mesh.has_color.tolist() == [marked and not word & 0x8000 for word in words]


def test_an_empty_mesh_with_an_empty_colour_array_has_no_colour_marker(tmp_path):
    path = tmp_path / "empty.stl"
    zevastl.write(path, np.zeros((0, 3, 3)), colors=np.zeros((0, 4), np.uint8))
    assert b"COLOR=" not in path.read_bytes()[:80]
    zevastl.write(path, np.zeros((0, 3, 3)), colors=np.zeros((0, 4), np.uint8), default_color=(1, 2, 3))
    assert b"COLOR=" in path.read_bytes()[:80]


def test_values_at_the_edge_of_the_float_range_and_infinities_are_written(tmp_path):
    largest = float(np.finfo(np.float32).max)
    vectors = np.zeros((2, 3, 3))
    # The largest double that still rounds to the largest float, infinities and NaN as they are.
    vectors[0, 0] = [np.nextafter(largest + 2.0**103, 0), -largest, np.inf]
    vectors[1, 0] = [-np.inf, np.nan, 1.0]
    zevastl.write(tmp_path / "edge.stl", vectors)
    written = zevastl.read(tmp_path / "edge.stl").vectors
    assert written[0, 0].tolist() == [largest, -largest, np.inf]
    assert written[1, 0, 0] == -np.inf and np.isnan(written[1, 0, 1])
    # Text in double precision holds the doubles as they are.
    zevastl.write(tmp_path / "double.stl", np.full((2, 3, 3), 1e39), form="text")
    assert np.array(text_numbers(tmp_path / "double.stl")).reshape(2, 12)[:, 3:].tolist() == [[1e39] * 9] * 2


def test_doubles_that_the_save_mode_makes_binary_are_refused_beyond_the_float_range(monkeypatch, tmp_path):
    monkeypatch.setenv("OMX_SAVE_MODE", "2")
    path = tmp_path / "kept.stl"
    path.write_bytes(b"old content")
    vectors = np.zeros((3, 3, 3))
    vectors[2, 2, 1] = -2e38 * 2
    with pytest.raises(ValueError, match=r"^vectors\[2, 2, 1\] = -4e\+38 is beyond the range of a float"):
        zevastl.write(path, vectors, form="text")
    normals = np.zeros((3, 3))
    normals[1, 0] = 1e39
    with pytest.raises(ValueError, match=r"^normals\[1, 0\] = 1e\+39 is beyond"):
        zevastl.write(path, np.zeros((3, 3, 3)), normals=normals, form="text")
    assert path.read_bytes() == b"old content"


@pytest.mark.parametrize("name, written", [(b"caf\xe9 part", b"caf\xe9 part"), ("caf\udce9", b"caf\xe9"),
                                           ("café", "café".encode()), (None, b"")])
def test_a_solid_name_in_bytes_is_written_as_those_bytes(name, written, tmp_path):
    path = tmp_path / "named.stl"
    zevastl.write(path, TETRA, form="text", solids=[(name, 0, 4)])
    assert path.read_bytes().splitlines()[0] == (b"solid " + written).rstrip()
    assert zevastl.read(path).solids == [(written.decode("utf-8", "surrogateescape"), 0, 4)]


def test_a_conversion_that_fails_in_the_native_write_raises_its_error(tmp_path):
    from zevastl import _zevastl
    vectors = np.zeros((2, 3, 3))
    vectors[0, 0, 0] = 1e39
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match="overflow"):
            _zevastl.write(bytes(tmp_path / "out.stl"), vectors)
    assert not (tmp_path / "out.stl").exists()
