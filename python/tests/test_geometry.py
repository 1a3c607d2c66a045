"""Mass properties and transforms of a Mesh: closed forms, numpy-stl's values on the same meshes,
the tool's own transforms and info, and the errors they give."""

import json
import os
import subprocess
import sys
import threading
import warnings

import numpy as np
import pytest

import zevastl
from conftest import CORPUS, TETRA, binary_stl, corpus_files, text_stl

# A unit cube, outward and counter-clockwise.
CUBE = [[[0, 0, 0], [0, 1, 0], [1, 1, 0]], [[0, 0, 0], [1, 1, 0], [1, 0, 0]],
        [[0, 0, 1], [1, 0, 1], [1, 1, 1]], [[0, 0, 1], [1, 1, 1], [0, 1, 1]],
        [[0, 0, 0], [1, 0, 0], [1, 0, 1]], [[0, 0, 0], [1, 0, 1], [0, 0, 1]],
        [[0, 1, 0], [0, 1, 1], [1, 1, 1]], [[0, 1, 0], [1, 1, 1], [1, 1, 0]],
        [[0, 0, 0], [0, 0, 1], [0, 1, 1]], [[0, 0, 0], [0, 1, 1], [0, 1, 0]],
        [[1, 0, 0], [1, 1, 0], [1, 1, 1]], [[1, 0, 0], [1, 1, 1], [1, 0, 1]]]


def box(size, offset=(0, 0, 0)):
    return np.asarray(CUBE, dtype=np.float64) * np.asarray(size, dtype=np.float64) + np.asarray(offset)


def mesh_of(vectors, attr=None):
    return zevastl.read_bytes(binary_stl(vectors, attr=attr))


def box_inertia(s, density=1.0):
    a, b, c = s
    m = density * a * b * c
    return np.diag([m * (b * b + c * c) / 12, m * (a * a + c * c) / 12, m * (a * a + b * b) / 12])


def numpy_stl():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            from stl import mesh as stl_mesh
        except ImportError:
            pytest.skip("numpy-stl (python3-stl) is not installed")
    return stl_mesh


def test_mass_properties_of_closed_forms():
    cases = [
        ("box 2x3x5 far out", box((2, 3, 5), (100, -200, 300)), 2.5, 30.0, [101, -198.5, 302.5],
         box_inertia((2, 3, 5), 2.5)),
        # The corner tetrahedron: moments 1/80 on the diagonal, products -(-1/480) off it.
        ("tetrahedron", TETRA, 1.0, 1 / 6, [0.25, 0.25, 0.25],
         np.full((3, 3), 1 / 480) + np.eye(3) * (1 / 80 - 1 / 480)),
    ]
    for name, vectors, density, volume, center, inertia in cases:
        p = mesh_of(vectors).mass_properties(density)
        assert isinstance(p, zevastl.MassProperties), name
        assert p.volume == pytest.approx(volume, rel=1e-12), name
        assert p.mass == pytest.approx(density * volume, rel=1e-12), name
        assert p.center_of_mass.dtype == np.float64 and p.center_of_mass.shape == (3,)
        assert p.inertia.dtype == np.float64 and p.inertia.shape == (3, 3)
        np.testing.assert_allclose(p.center_of_mass, center, rtol=1e-12, atol=1e-12, err_msg=name)
        np.testing.assert_allclose(p.inertia, inertia, rtol=1e-9, atol=1e-12, err_msg=name)


def test_mass_properties_equal_numpy_stls():
    stl_mesh = numpy_stl()
    rotated = mesh_of(box((2, 4, 8)))
    rotated.rotate([1, 2, 3], 40)
    meshes = {"box": mesh_of(box((2, 3, 5), (1, 2, 3))), "tetrahedron": mesh_of(TETRA), "rotated box": rotated}
    for path in corpus_files():
        if path in ("admesh/examples/block.stl", "curaengine/tests/integration/resources/cylinder1000.stl",
                    "numpy-stl/tests/stl_ascii/Moon.stl"):
            meshes[path] = zevastl.read(CORPUS / path)
    for name, mesh in meshes.items():
        theirs = stl_mesh.Mesh(mesh.data.copy())
        volume, cog, inertia = theirs.get_mass_properties()
        ours = mesh.mass_properties()
        # numpy-stl sums in float32: agreement to its precision.
        assert ours.volume == pytest.approx(volume, rel=1e-5), name
        np.testing.assert_allclose(ours.center_of_mass, cog, rtol=1e-5, atol=1e-5 * np.abs(cog).max(), err_msg=name)
        np.testing.assert_allclose(ours.inertia, inertia, rtol=1e-5, atol=1e-5 * np.abs(inertia).max(),
                                   err_msg=name)


def test_mass_properties_say_why_there_are_none():
    open_box = box((1, 1, 1))[:-1]
    flipped = box((1, 1, 1))
    flipped[0] = flipped[0][[0, 2, 1]]
    flat = np.array([[[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 0], [1, 0, 0], [0, 0, 0]]])
    cases = [
        ("open", open_box, "the mesh has no mass properties: it is not closed: 3 boundary edges"),
        ("inconsistent", flipped, "the mesh has no mass properties: it is not closed: 3 inconsistent edges"),
        ("flat", flat, "the mesh has no mass properties: it encloses no volume"),
        ("empty", np.zeros((0, 3, 3)),
         "the mesh has no mass properties: it has no facet with three distinct finite vertices"),
    ]
    for name, vectors, message in cases:
        with pytest.raises(ValueError) as raised:
            mesh_of(vectors).mass_properties()
        assert str(raised.value) == message, name
    with pytest.raises(ValueError, match="tolerance must be a finite distance"):
        mesh_of(box((1, 1, 1))).mass_properties(tolerance=-1e-6)
    with pytest.raises(ValueError, match="density must be finite"):
        mesh_of(box((1, 1, 1))).mass_properties(float("nan"))


def test_transforms_move_the_mesh_as_the_tool_does(tmp_path):
    """Each method against convert's option of the same transform, record for record."""
    source = binary_stl(box((1, 2, 3), (0.5, 0.25, 0.125)), attr=range(0x8000, 0x8000 + 12))
    (tmp_path / "in.stl").write_bytes(source)
    tool = os.environ.get("ZEVASTL_TOOL")
    cases = [
        ("rotate z:90", lambda m: m.rotate("z", 90), ["--rotate", "z:90"]),
        ("rotate x:-33", lambda m: m.rotate("x", -33), ["--rotate", "x:-33"]),
        ("translate", lambda m: m.translate([1, -2, 3.5]), ["--translate", "1,-2,3.5"]),
        ("scale", lambda m: m.scale(0.1), ["--scale", "0.1"]),
        ("scale per axis, mirroring", lambda m: m.scale([1, -2, 3]), ["--scale", "1,-2,3"]),
        ("mirror as a 4x4 matrix", lambda m: m.transform(np.diag([-1.0, 1, 1, 1])), ["--mirror", "yz"]),
    ]
    for name, method, options in cases:
        mesh = zevastl.read_bytes(source)
        method(mesh)
        if tool:
            out = tmp_path / "out.stl"
            done = subprocess.run([tool, "convert", str(tmp_path / "in.stl"), str(out), *options],
                                  capture_output=True, text=True)
            assert done.returncode == 0, done.stderr
            theirs = zevastl.read(out)
            np.testing.assert_array_equal(mesh.vectors, theirs.vectors, err_msg=name)
            np.testing.assert_array_equal(mesh.normals, theirs.normals, err_msg=name)
        # Colours stay; the mesh stays closed and facing outward.
        assert mesh.attr[:, 0].tolist() == list(range(0x8000, 0x8000 + 12)), name
        check = mesh.check()
        assert check["problems"] == 0 and check["closed"], (name, check)
        assert mesh.volume() > 0, name


def test_quarter_turns_are_exact_and_rotation_about_a_point_keeps_it():
    mesh = mesh_of([[[1, 0, 0], [0, 1, 0], [0, 0, 1]]])
    mesh.rotate("z", 90)
    assert mesh.vectors[0].tolist() == [[0, 1, 0], [-1, 0, 0], [0, 0, 1]]
    assert mesh.normals[0].tolist() == pytest.approx(np.array([-1, 1, 1]) / np.sqrt(3))
    mesh = mesh_of(box((2, 2, 2)))
    mesh.rotate([0, 0, 1], 180, point=[1, 1, 0])
    assert mesh.bbox().tolist() == [[0, 0, 0], [2, 2, 2]]
    assert mesh.mass_properties().center_of_mass.tolist() == [1, 1, 1]


def test_transform_changes_the_buffer_the_examination_sees():
    mesh = mesh_of(box((1, 1, 1)))
    view = mesh.vectors
    assert mesh.volume() == 1.0
    mesh.scale(2)
    # In place: an earlier view sees the new vertices, and the kept examination is made anew.
    assert view.max() == 2
    assert mesh.volume() == 8.0
    info = mesh.info()
    assert info["center_of_mass"] == [1, 1, 1]
    assert info["vertices"] == 8


def test_info_gives_the_tools_mass_fields(tmp_path):
    tool = os.environ.get("ZEVASTL_TOOL")
    if not tool:
        pytest.skip("ZEVASTL_TOOL names no tool")
    for name, data in [("cube", text_stl([("cube", box((2, 3, 5), (1, 1, 1)))])),
                       ("open", binary_stl(box((1, 1, 1))[:-1]))]:
        path = tmp_path / f"{name}.stl"
        path.write_bytes(data)
        line = subprocess.run([tool, "info", "--json", str(path)], capture_output=True, text=True, check=True).stdout
        theirs = json.loads(line)
        ours = zevastl.read(path).info()
        assert ours == theirs, name
        assert list(ours)[-2:] == ["center_of_mass", "inertia"]
    assert theirs["center_of_mass"] is None and theirs["inertia"] is None


def test_transform_refuses_what_it_cannot_apply():
    mesh = mesh_of(box((1, 1, 1)))
    before = mesh.data.copy()
    cases = [
        (np.eye(3), r"the transform is a 4x4 or 3x4 matrix, not an array of shape \(3, 3\)"),
        (np.ones((4, 4)), r"a 4x4 transform must be affine: its last row \(0, 0, 0, 1\)"),
        (np.zeros((3, 4)), "the transform is singular"),
        (np.full((3, 4), np.inf), "the transform's entries must be finite"),
    ]
    for matrix, message in cases:
        with pytest.raises(ValueError, match=message):
            mesh.transform(matrix)
    with pytest.raises(ValueError, match='the axis is "x", "y", "z" or a vector'):
        mesh.rotate("w", 10)
    with pytest.raises(ValueError, match="the axis must be a finite vector other than 0"):
        mesh.rotate([0, 0, 0], 10)
    with pytest.raises(ValueError, match="scale factors must be finite and not 0"):
        mesh.scale(0)
    with pytest.raises(ValueError, match="offset must be three numbers"):
        mesh.translate([1, 2])
    assert mesh.data.tobytes() == before.tobytes()


def test_transforms_and_mass_properties_release_the_interpreter_lock():
    # With a long switch interval, the main thread gets to run while the other thread works only
    # if the native code lets go of the lock.
    mesh = mesh_of(np.concatenate([box((1, 1, 1), (2 * i, 0, 0)) for i in range(40000)]))
    rounds = 20
    done = threading.Event()

    def work():
        for i in range(rounds):
            mesh.rotate("x", 17, threads=1) if i % 2 else mesh.mass_properties(threads=1)
        done.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(30)
    try:
        worker = threading.Thread(target=work)
        worker.start()
        turns = 0
        while not done.is_set():
            turns += 1
            done.wait(0.0005)
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert turns >= rounds


def test_a_tolerance_closes_a_mesh_whose_corners_meet_only_nearly():
    # One corner of one facet moved by 1e-4: open as read, closed when the weld joins it again;
    # the mesh's own buffer keeps the moved corner.
    vectors = box((2, 2, 2))
    vectors[0, 0] += 1e-4
    mesh = mesh_of(vectors)
    with pytest.raises(ValueError, match="not closed"):
        mesh.mass_properties()
    props = mesh.mass_properties(tolerance=1e-3)
    assert props.volume == pytest.approx(8, rel=1e-3)
    assert np.allclose(props.center_of_mass, (1, 1, 1), atol=1e-3)
    assert np.array_equal(mesh.vectors, vectors.astype(np.float32))
