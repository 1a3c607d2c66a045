"""zevastl.split() and zevastl.merge(): the parts of a mesh largest first, with their records,
colours and solids, against a slow reference over small random meshes; meshes merged with their
solids or their colours."""

import random
import sys
import threading

import numpy as np
import pytest

import zevastl
from conftest import SQUARE, TETRA, binary_stl, text_stl


def moved(facets, dx):
    return (np.asarray(facets, dtype=np.float32) + np.float32([dx, 0, 0])).tolist()


def reference_parts(vectors):
    """The parts by plain union-find over edges of facets with three distinct finite vertices, as
    lists of facet indices, largest first and ties by first facet."""
    parent = list(range(len(vectors)))

    def find(x):
        while parent[x] != x:
            x = parent[x]
        return x

    first = {}
    for f, v in enumerate(vectors):
        keys = [tuple(float(c) + 0.0 for c in p) for p in v]
        if not all(np.isfinite(keys).ravel()) or len(set(keys)) < 3:
            continue
        for i in range(3):
            edge = frozenset((keys[i], keys[(i + 1) % 3]))
            if edge in first:
                a, b = find(f), find(first[edge])
                parent[max(a, b)] = min(a, b)
            else:
                first[edge] = f
    groups = {}
    for f in range(len(vectors)):
        groups.setdefault(find(f), []).append(f)
    return sorted(groups.values(), key=lambda g: (-len(g), g[0]))


@pytest.mark.parametrize("seed", range(30))
def test_split_matches_the_reference(seed):
    rng = random.Random(seed)
    points = [[rng.randint(0, 3), rng.randint(0, 2), rng.choice([0.0, -0.0, 1.0])] for _ in range(8)]
    vectors = [[rng.choice(points) for _ in range(3)] for _ in range(rng.randint(0, 25))]
    attr = [rng.randrange(0x10000) for _ in vectors]
    mesh = zevastl.read_bytes(binary_stl(vectors, attr=attr, header=b"COLOR=\x01\x02\x03\x04"))
    parts = zevastl.split(mesh)
    expected = reference_parts(mesh.vectors.tolist())
    assert [len(p) for p in parts] == [len(g) for g in expected]
    for part, group in zip(parts, expected):
        assert part.data.tobytes() == mesh.data[group].tobytes()
        assert part.form == "binary" and part.color_format == mesh.color_format
        assert part.default_color == mesh.default_color
        assert part.solids == [("", 0, len(group))]


def test_split_keeps_the_solids_of_a_text_mesh_and_leaves_the_mesh_alone():
    data = text_stl([("bottom", TETRA[:2]), ("lone", moved(SQUARE[:1], 9)), ("top", TETRA[2:])])
    mesh = zevastl.read_bytes(data)
    before = mesh.data.copy()
    tetra, lone = zevastl.split(mesh)
    assert tetra.form == "text" and tetra.solids == [("bottom", 0, 2), ("top", 2, 4)]
    assert lone.solids == [("lone", 0, 1)]
    assert np.array_equal(lone.vectors[0], np.float32(moved(SQUARE[:1], 9))[0])
    assert tetra.check()["closed"]
    tetra.data["attr"] = 7
    assert mesh.data.tobytes() == before.tobytes()
    assert zevastl.split(zevastl.read_bytes(binary_stl([]))) == []
    with pytest.raises(TypeError):
        zevastl.split(mesh.data)


def test_merge_keeps_solids_of_a_text_result():
    a = zevastl.read_bytes(text_stl([("lid", TETRA[:1]), ("rest", TETRA[1:])]))
    b = zevastl.read_bytes(binary_stl(SQUARE))
    merged = zevastl.merge([a, b])
    assert merged.form == "text" and len(merged) == 6
    assert merged.solids == [("lid", 0, 1), ("rest", 1, 4), ("", 4, 6)]
    assert merged.data.tobytes()[:4 * 50] == a.data.tobytes()
    assert np.array_equal(merged.vectors[4:], b.vectors)
    with pytest.raises(ValueError):
        zevastl.merge([])
    with pytest.raises(TypeError):
        zevastl.merge([a, "b"])


def rgb(word):
    return None if word & 0x8000 else (word & 31, (word >> 5) & 31, (word >> 10) & 31)


def test_merge_translates_colours_to_rgb():
    red_bgr = 0x8000 | (31 << 10)
    bgr = zevastl.read_bytes(binary_stl(TETRA, attr=[red_bgr, 0, red_bgr, 0], header=b"Colored"))
    colored = zevastl.read_bytes(binary_stl(SQUARE, attr=[31 << 5, 0x8000], header=b"COLOR=\x10\x20\x30\xff"))
    plain = zevastl.read_bytes(text_stl([("t", SQUARE)]))
    assert bgr.color_format == "bgr" and colored.color_format == "rgb"
    merged = zevastl.merge([bgr, colored, plain])
    assert merged.form == "binary" and merged.color_format == "rgb"
    assert merged.default_color == (0x10, 0x20, 0x30, 0xff)
    assert merged.solids == [("", 0, 8)]
    assert [rgb(int(w)) for w in merged.attr[:, 0]] == [(31, 0, 0), None, (31, 0, 0), None, (0, 31, 0), None,
                                                        None, None]
    nothing = zevastl.merge([zevastl.read_bytes(binary_stl(SQUARE)), zevastl.read_bytes(binary_stl(TETRA))])
    assert nothing.color_format == "none" and not nothing.attr.any()


def test_split_and_merge_give_up_the_interpreter_lock():
    # With a long switch interval, the main thread gets to run while the other thread splits or
    # merges only if the native code lets go of the lock.
    squares = np.float32(SQUARE[:1]) + np.float32([3, 0, 0]) * np.arange(100000, dtype=np.float32)[:, None, None]
    big = zevastl.read_bytes(binary_stl(squares))
    rounds = 6
    done = threading.Event()

    def work():
        for i in range(rounds):
            big._document.parts() if i % 2 else zevastl._zevastl.merge_records([(big.data, True, 0, None)] * 8, True)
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
