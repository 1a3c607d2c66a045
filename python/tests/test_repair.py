"""Mesh.repair() against a slow reference written here in plain Python, step by step, over small
random meshes; and Mesh.check()/info() with a tolerance."""

import math
import random

import numpy as np
import pytest

import zevastl
from conftest import TETRA, binary_stl, text_stl

STEPS = ("merge", "degenerate", "duplicates", "unconnected", "holes", "orientation", "normals")
SEEDS = range(40)


def only(step, **more):
    return {**{name: name == step for name in STEPS}, **more}


def mesh_of(vectors, normals=None):
    return zevastl.read_bytes(binary_stl(vectors, normals=normals))


def key(p):
    # Coordinates equal as floats, -0 equal to 0.
    return tuple(float(c) + 0.0 for c in p)


def finite(f):
    return all(math.isfinite(c) for p in f for c in p)


def cross(a, b, c):
    u = [b[k] - a[k] for k in range(3)]
    v = [c[k] - a[k] for k in range(3)]
    return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]


def takes(f):
    return finite(f) and len({key(p) for p in f}) == 3


def edges_of(f):
    k = [key(p) for p in f]
    return [frozenset((k[i], k[(i + 1) % 3])) for i in range(3)]


class Forest:
    def __init__(self):
        self.parent = {}

    def find(self, x):
        self.parent.setdefault(x, x)
        while self.parent[x] != x:
            x = self.parent[x]
        return x

    def join(self, a, b):
        a, b = self.find(a), self.find(b)
        if a != b:
            self.parent[max(a, b)] = min(a, b)


# ---- the reference: each step as its rule says, the slow way ----

def reference_merge(facets, tolerance):
    points = sorted({key(p) for f in facets for p in f if all(math.isfinite(c) for c in p)})
    forest = Forest()
    for i, a in enumerate(points):
        for b in points[i + 1:]:
            if sum((x - y) ** 2 for x, y in zip(a, b)) < tolerance * tolerance:
                forest.join(a, b)
    # min() over tuples is the lexicographic order, and the forest's roots are the smallest.
    moved = sum(1 for p in points if forest.find(p) != p)
    out = [[forest.find(key(p)) if all(math.isfinite(c) for c in p) else p for p in f] for f in facets]
    return out, moved


def reference_degenerate(facets):
    return [i for i, f in enumerate(facets)
            if takes(f) and any(c != 0 for c in cross(*[[float(c) for c in p] for p in f]))]


def reference_duplicates(facets):
    seen, kept = set(), []
    for i, f in enumerate(facets):
        if not finite(f):
            kept.append(i)
            continue
        k = tuple(sorted(key(p) for p in f))
        if k not in seen:
            seen.add(k)
            kept.append(i)
    return kept


def reference_unconnected(facets, min_part_facets):
    uses = {}
    for f in facets:
        if takes(f):
            for e in edges_of(f):
                uses[e] = uses.get(e, 0) + 1
    kept = [i for i, f in enumerate(facets) if not takes(f) or any(uses[e] > 1 for e in edges_of(f))]
    if min_part_facets > 1:
        forest, first = Forest(), {}
        for i, f in enumerate(facets):
            if takes(f):
                for e in edges_of(f):
                    forest.join(i, first.setdefault(e, i))
        size = {}
        for i in kept:
            if takes(facets[i]):
                size[forest.find(i)] = size.get(forest.find(i), 0) + 1
        kept = [i for i in kept if not takes(facets[i]) or size[forest.find(i)] >= min_part_facets]
    return kept


def reference_normal(f):
    n = cross(*[[float(c) for c in p] for p in f])
    length = math.sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2])
    if not (length > 0 and math.isfinite(length)):
        return np.zeros(3, dtype=np.float32)
    return np.array([c / length for c in n], dtype=np.float32)


# ---- random meshes ----

def soup(rng, n):
    """Facets over a small pool of points, so that vertices, edges and facets repeat; with a few
    zero-area, repeated-vertex and non-finite facets among them."""
    pool = [[rng.choice([-1.0, -0.0, 0.0, 0.5, 1.0, 2.0]) for _ in range(3)] for _ in range(8)]
    facets = []
    for _ in range(n):
        kind = rng.random()
        f = [rng.choice(pool) for _ in range(3)]
        if kind < 0.1:
            a, b = rng.choice(pool), rng.choice(pool)
            f = [a, b, [(x + y) / 2 for x, y in zip(a, b)]]
        elif kind < 0.15:
            f[1] = list(f[0])
        elif kind < 0.18:
            f[2] = [float("nan"), 0.0, 1.0]
        elif kind < 0.3 and facets:
            f = list(rng.choice(facets))
            f = f[1:] + f[:1]
        facets.append(f)
    return facets


def bumpy_sphere(rng, rings=5, segments=7):
    """A closed mesh facing outward: a sphere of random radii around the origin."""
    def at(i, j):
        theta, phi = math.pi * i / rings, 2 * math.pi * j / segments
        r = rng.uniform(0.8, 1.2)
        return [r * math.sin(theta) * math.cos(phi), r * math.sin(theta) * math.sin(phi), r * math.cos(theta)]
    grid = {(i, j): at(i, j) for i in range(1, rings) for j in range(segments)}
    top, bottom = [0.0, 0.0, 1.0], [0.0, 0.0, -1.0]
    facets = []
    for j in range(segments):
        k = (j + 1) % segments
        facets.append([top, grid[1, j], grid[1, k]])
        facets.append([bottom, grid[rings - 1, k], grid[rings - 1, j]])
        for i in range(1, rings - 1):
            a, b, c, d = grid[i, j], grid[i + 1, j], grid[i + 1, k], grid[i, k]
            facets.append([a, b, c])
            facets.append([a, c, d])
    return np.asarray(facets, dtype=np.float32).tolist()


def records_of(mesh):
    return [[[float(c) for c in p] for p in f] for f in mesh.vectors]


def winding(f):
    """A facet up to where its vertex order starts."""
    k = [key(p) for p in f]
    i = k.index(min(k))
    return tuple(k[i:] + k[:i])


# ---- the differential tests ----

@pytest.mark.parametrize("seed", SEEDS)
def test_degenerate_duplicates_and_unconnected_keep_what_the_reference_keeps(seed):
    rng = random.Random(seed)
    facets = soup(rng, rng.randrange(1, 40))
    mesh = mesh_of(facets)
    vectors = mesh.vectors.tolist()
    for step, expected in [("degenerate", reference_degenerate(vectors)),
                           ("duplicates", reference_duplicates(vectors)),
                           ("unconnected", reference_unconnected(vectors, 0))]:
        repaired, report = mesh.repair(**only(step))
        assert repaired.data.tobytes() == mesh.data[expected].tobytes(), step
        assert report["facets_out"] == len(expected)
        removed = {"degenerate": "degenerate_removed", "duplicates": "duplicates_removed",
                   "unconnected": "unconnected_removed"}[step]
        assert report[removed] == len(facets) - len(expected)
    parts = rng.randrange(2, 6)
    repaired, report = mesh.repair(**only("unconnected", min_part_facets=parts))
    assert repaired.data.tobytes() == mesh.data[reference_unconnected(vectors, parts)].tobytes()


@pytest.mark.parametrize("seed", SEEDS)
def test_merge_moves_each_vertex_where_the_reference_does(seed):
    rng = random.Random(seed)
    points = [[rng.uniform(0, 1) for _ in range(3)] for _ in range(12)]
    facets = [[rng.choice(points) for _ in range(3)] for _ in range(rng.randrange(1, 30))]
    tolerance = rng.choice([0.05, 0.2, 0.4])
    mesh = mesh_of(facets)
    expected, moved = reference_merge(mesh.vectors.tolist(), tolerance)
    # In shuffled facet order too: the result does not depend on it.
    order = list(range(len(facets)))
    rng.shuffle(order)
    for permutation in (list(range(len(facets))), order):
        shuffled = mesh_of(mesh.vectors[permutation])
        repaired, report = shuffled.repair(**only("merge", tolerance=tolerance))
        assert report["vertices_merged"] == moved
        assert repaired.vectors.tobytes() == np.asarray(expected, dtype=np.float32)[permutation].tobytes()


@pytest.mark.parametrize("seed", SEEDS)
def test_holes_apart_from_each_other_are_closed_as_the_facets_that_were_there(seed):
    rng = random.Random(seed)
    closed = bumpy_sphere(rng)
    # Facets that share no vertex with each other: each leaves a hole of three edges.
    order = list(range(len(closed)))
    rng.shuffle(order)
    taken, used = [], set()
    for i in order:
        corners = {key(p) for p in closed[i]}
        if len(taken) < rng.randrange(1, 6) and not corners & used:
            taken.append(i)
            used |= corners
    holed = [f for i, f in enumerate(closed) if i not in taken]
    repaired, report = mesh_of(holed).repair(**only("holes"))
    assert report["holes_filled"] == report["facets_added"] == len(taken)
    assert report["holes_fanned"] == report["holes_left"] == 0
    assert sorted(winding(f) for f in records_of(repaired)) == sorted(winding(f) for f in closed)
    assert repaired.check()["problems"] == 0

@pytest.mark.parametrize("seed", SEEDS)
def test_orientation_turns_the_flipped_facets_back_and_the_part_outward(seed):
    rng = random.Random(seed)
    closed = bumpy_sphere(rng)
    flipped = set(rng.sample(range(len(closed)), rng.randrange(0, len(closed) + 1)))
    mixed = [[f[0], f[2], f[1]] if i in flipped else f for i, f in enumerate(closed)]
    repaired, report = mesh_of(mixed).repair(**only("orientation"))
    assert [winding(f) for f in records_of(repaired)] == [winding(f) for f in closed]
    assert report["facets_reversed"] == len(flipped)
    # The part as most of its facets ran (facet 0's way on a tie) faced inward when most were flipped.
    inward = 2 * len(flipped) > len(closed) or (2 * len(flipped) == len(closed) and 0 in flipped)
    assert report["parts_reversed"] == int(inward)
    assert report["parts_nonorientable"] == 0


@pytest.mark.parametrize("seed", SEEDS)
def test_normals_are_the_reference_unit_normals(seed):
    rng = random.Random(seed)
    facets = soup(rng, rng.randrange(1, 30))
    normals = [[rng.choice([0.0, 1.0, -1.0, float("nan")]) for _ in range(3)] for _ in facets]
    mesh = mesh_of(facets, normals=normals)
    repaired, report = mesh.repair(**only("normals"))
    expected = np.asarray([reference_normal(f) for f in mesh.vectors.tolist()], dtype=np.float32)
    np.testing.assert_array_equal(repaired.normals, expected)
    stored = mesh.normals.astype(np.float64)
    gap = np.sum((stored - expected) ** 2, axis=1)
    assert report["normals_fixed"] == int(np.sum(~(gap <= 1e-8)))


def test_every_step_together_mends_a_tetrahedron_with_its_faults():
    facets = [[[0, 0, 0], [0, 1, 0], [1, 0, 0]], [[0, 0, 0], [1, 0, 0], [0, 0, 1]],
              [[0, 0, 0], [0, 0, 1], [0, 1, 0]], [[1, 0, 0], [0, 1, 0], [0, 0, 1]]]
    broken = facets[:3] + [facets[0]] + [[[5, 5, 5], [6, 5, 5], [5, 6, 5]]]
    broken[1] = [broken[1][0], broken[1][2], broken[1][1]]
    mesh = mesh_of(broken)
    before = mesh.data.copy()
    repaired, report = mesh.repair()
    np.testing.assert_array_equal(mesh.data, before)  # the old mesh is unchanged
    assert report["after"]["problems"] == 0 and report["after"]["closed"]
    assert report["file"] is None and report["output"] is None
    assert {k: report[k] for k in ("duplicates_removed", "unconnected_removed", "holes_filled", "facets_added",
                                   "facets_reversed")} == {"duplicates_removed": 1, "unconnected_removed": 1,
                                                           "holes_filled": 1, "facets_added": 1,
                                                           "facets_reversed": 1}
    assert report["after"]["volume"] == pytest.approx(1 / 6)


def test_a_text_mesh_keeps_its_solids_and_colours_survive(tmp_path):
    two = zevastl.read_bytes(text_stl([("one", TETRA[:2]), ("two", TETRA[2:3])]))
    repaired, report = two.repair()
    assert repaired.form == "text"
    assert [name for name, _, _ in repaired.solids] == ["one", "two"]
    assert repaired.solids[-1][2] == len(repaired) == 4
    coloured = zevastl.read_bytes(binary_stl(TETRA[:3], attr=[0x1234, 0x2345, 0x3456], header=b"COLOR=\x10\x20\x30\xff"))
    repaired, _ = coloured.repair()
    assert repaired.attr[:, 0].tolist() == [0x1234, 0x2345, 0x3456, 0x8000]
    assert repaired.default_color == coloured.default_color


@pytest.mark.parametrize("bad", [-1.0, float("inf"), float("nan"), "1", True])
def test_tolerance_must_be_a_distance(bad):
    mesh = zevastl.read_bytes(binary_stl(TETRA))
    for call in (mesh.check, mesh.info, mesh.repair):
        with pytest.raises(ValueError, match="tolerance"):
            call(tolerance=bad)


def test_check_and_info_take_a_tolerance():
    near = [list(map(list, f)) for f in TETRA]
    near[0][0] = [c + 1e-6 for c in near[0][0]]
    mesh = zevastl.read_bytes(binary_stl(near))
    assert mesh.check()["closed"] is False and mesh.info()["closed"] is False
    assert mesh.check(tolerance=1e-5)["closed"] is True
    assert mesh.info(tolerance=1e-5)["closed"] is True
    assert mesh.info()["closed"] is False  # the tolerance is not kept


def test_info_and_check_name_the_tolerance_that_closes_a_nearly_closed_mesh():
    vectors = np.float32(TETRA).copy()
    # One corner of one facet apart by 2**-20 (9.5367431640625e-07).
    vectors[3, 0, 0] += np.float32(2.0 ** -20)
    mesh = mesh_of(vectors)
    for report in (mesh.info(), mesh.check()):
        assert report["closed"] is False
        assert report["closes_with_tolerance"] == 9.6e-07
    assert mesh.check(tolerance=9.6e-07)["closes_with_tolerance"] is None
    assert mesh.check(tolerance=9.5e-07)["closes_with_tolerance"] == 9.6e-07
    assert mesh_of(TETRA).info()["closes_with_tolerance"] is None
    assert mesh_of(TETRA[:3]).check()["closes_with_tolerance"] is None
