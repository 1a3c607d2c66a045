"""Collections of files on Dask: the same results as a loop, on threads and on a cluster."""

import errno
import os
import sys

import numpy as np
import pytest

import zevastl
import zevastl.dask
from conftest import CORPUS, SQUARE, TETRA, binary_stl, corpus_files, text_stl

dask = pytest.importorskip("dask", reason="Dask (python3-dask) is not installed")

FUNCS = ["info", "check", "facets and first solid"]


def facets_and_first_solid(mesh):
    return {"file": mesh.path, "facets": len(mesh), "first": mesh.solids[0] if mesh.solids else None,
            "x": float(mesh.vectors[:, :, 0].sum()) if len(mesh) else 0.0}


def as_func(name):
    return facets_and_first_solid if name == "facets and first solid" else name


def loop(paths, func):
    return [zevastl.dask._one(p, func, False, True, 1) for p in paths]


@pytest.fixture
def collection(tmp_path):
    """A folder of small files in subfolders (one of them broken, one not an STL file), and
    the corpus's first files when it is there; returns (folder, the STL files in order)."""
    rng = np.random.default_rng(11)
    (tmp_path / "b" / "deeper").mkdir(parents=True)
    (tmp_path / "a").mkdir()
    for i in range(8):
        vectors = rng.standard_normal((10 + i, 3, 3))
        data = binary_stl(vectors, header=b"COLOR=\x01\x02\x03\xff", attr=rng.integers(0, 0x8000, 10 + i))
        if i % 2:
            data = text_stl([("part", vectors)])
        (tmp_path / ("a" if i < 4 else "b/deeper") / f"m{i}.{'STL' if i == 3 else 'stl'}").write_bytes(data)
    (tmp_path / "b" / "broken.stl").write_bytes(binary_stl(TETRA)[:60])
    (tmp_path / "b" / "notes.txt").write_text("not a model")
    (tmp_path / "a" / "tetra.stl").write_bytes(binary_stl(TETRA))
    (tmp_path / "a" / "square.stl").write_bytes(text_stl([("sq", SQUARE)]))
    if CORPUS.is_dir():
        for name in corpus_files()[:6]:
            link = tmp_path / "corpus" / name
            link.parent.mkdir(parents=True, exist_ok=True)
            os.symlink(CORPUS / name, link)
    return tmp_path, zevastl.dask.list_files(tmp_path)


def test_a_folder_stands_for_its_stl_files_recursively_in_order(collection, tmp_path):
    folder, paths = collection
    os.symlink(folder / "a", folder / "b" / "link-to-a")
    names = [os.path.relpath(p, folder) for p in zevastl.dask.list_files(folder)]
    assert names[:7] == ["a/m0.stl", "a/m1.stl", "a/m2.stl", "a/m3.STL", "a/square.stl", "a/tetra.stl",
                         "b/broken.stl"]
    assert names == sorted(names) and not any("link-to-a" in n or n.endswith(".txt") for n in names)
    assert zevastl.dask.list_files(folder / "a" / "tetra.stl") == [str(folder / "a" / "tetra.stl")]
    assert zevastl.dask.list_files([folder / "a" / "m1.stl"]) == [str(folder / "a" / "m1.stl")]


@pytest.mark.parametrize("name", FUNCS)
def test_threads_give_what_a_loop_gives(name, collection):
    func = as_func(name)
    folder, paths = collection
    expected = loop(paths, func)
    assert zevastl.dask.map_files(folder, func, dataframe=False, partition_size=3) == expected
    broken = [r for r in expected if "error" in r]
    assert len(broken) == 1 and broken[0]["error_kind"] == "ReadContentError"


def test_the_result_is_a_dataframe_when_pandas_is_there(collection):
    pandas = pytest.importorskip("pandas")
    folder, paths = collection
    table = zevastl.dask.map_files(paths, facets_and_first_solid)
    assert isinstance(table, pandas.DataFrame)
    assert table["file"].tolist() == paths
    assert table["facets"].fillna(-1).tolist() == [r.get("facets", -1) for r in loop(paths, facets_and_first_solid)]


def test_a_local_cluster_gives_what_a_loop_gives(collection):
    distributed = pytest.importorskip("distributed", reason="python3-distributed is not installed")
    folder, paths = collection
    funcs = [as_func(n) for n in FUNCS]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=False,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        for func in funcs:
            got = zevastl.dask.map_files(folder, func, client=client, dataframe=False, partition_size=2)
            assert got == loop(paths, func), func
        # Every worker took part.
        assert len(client.run(lambda: 1)) == 2
        # A call reads the files as they are now, even while the cluster holds the results of an
        # earlier one on the same files.
        changed = folder / "a" / "tetra.stl"
        held = client.compute(zevastl.dask.files_bag(folder, facets_and_first_solid, partition_size=2))
        held.result()
        changed.write_bytes(binary_stl(TETRA[:2]))
        again = zevastl.dask.map_files(folder, facets_and_first_solid, client=client, dataframe=False,
                                       partition_size=2)
        assert again == loop(paths, facets_and_first_solid)
        assert [r["facets"] for r in again if r["file"] == str(changed)] == [2]


def test_without_dask_the_message_says_what_to_install(monkeypatch, collection):
    monkeypatch.setitem(sys.modules, "dask.bag", None)
    with pytest.raises(ImportError, match="python3-dask"):
        zevastl.dask.map_files(collection[0])


def test_folders_among_the_paths_stand_for_their_files(collection):
    folder, paths = collection
    a, b = folder / "a", folder / "b"
    single = str(folder / "a" / "tetra.stl")
    listed = zevastl.dask.list_files([b, single, a])
    assert listed == zevastl.dask.list_files(b) + [single] + zevastl.dask.list_files(a)
    rows = zevastl.dask.map_files([a, b], facets_and_first_solid, dataframe=False)
    assert [r["file"] for r in rows] == zevastl.dask.list_files(a) + zevastl.dask.list_files(b)
    assert not any("Is a directory" in r.get("error", "") for r in rows)


def test_a_folder_lists_only_regular_files_and_links_to_them(tmp_path):
    """A FIFO would make its read wait for a writer forever; devices and dangling links hold no
    file either."""
    (tmp_path / "file.stl").write_bytes(binary_stl(TETRA))
    os.mkfifo(tmp_path / "fifo.stl")
    os.symlink(tmp_path / "file.stl", tmp_path / "link-to-file.stl")
    os.symlink(tmp_path / "fifo.stl", tmp_path / "link-to-fifo.stl")
    os.symlink(tmp_path / "missing.stl", tmp_path / "dangling.stl")
    (tmp_path / "folder.stl").mkdir()
    os.symlink(tmp_path / "folder.stl", tmp_path / "link-to-folder.stl")
    expected = [str(tmp_path / "file.stl"), str(tmp_path / "link-to-file.stl")]
    assert zevastl.dask.list_files(tmp_path) == expected
    rows = zevastl.dask.map_files(tmp_path, facets_and_first_solid, dataframe=False)
    assert [(r["file"], r["facets"]) for r in rows] == [(p, 4) for p in expected]


@pytest.fixture
def locked(collection, monkeypatch):
    """The collection with its folder b/deeper that cannot be listed: made so by its mode where
    the tests do not run as root, whom no mode stops, and by the listing's refusal otherwise."""
    folder, paths = collection
    locked = folder / "b" / "deeper"
    if os.geteuid() != 0:
        locked.chmod(0)
        yield folder, locked
        locked.chmod(0o755)
        return
    scandir = os.scandir

    def refusing(path="."):
        if os.fspath(path) == str(locked):
            raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), str(locked))
        return scandir(path)
    monkeypatch.setattr(os, "scandir", refusing)
    yield folder, locked


def test_a_folder_that_cannot_be_listed_is_named_and_the_other_files_are_done(locked):
    folder, unlisted = locked
    with pytest.raises(zevastl.ReadOSError) as caught:
        zevastl.dask.list_files(folder)
    assert caught.value.errno == errno.EACCES and caught.value.filename == str(unlisted)
    assert str(caught.value) == f"{unlisted}: cannot read the folder: Permission denied"
    errors = []
    files = zevastl.dask.list_files(folder, onerror=errors.append)
    assert [e.filename for e in errors] == [str(unlisted)]
    assert files and not any(f.startswith(str(unlisted)) for f in files)
    rows = zevastl.dask.map_files(folder, "info", dataframe=False)
    row = {"file": str(unlisted), "error": str(caught.value), "error_kind": "ReadOSError", "warnings": []}
    assert rows.count(row) == 1
    # In the folder's place among the files, which are all done.
    assert [r["file"] for r in rows] == sorted(files + [str(unlisted)])
    assert [r for r in rows if r is not row and r != row] == loop(files, "info")


def test_tables_keep_counts_as_integers_and_tell_errors_from_missing_values(collection):
    pandas = pytest.importorskip("pandas")
    folder, paths = collection
    table = zevastl.dask.map_files(folder, "info")
    broken = table["file"] == str(folder / "b" / "broken.stl")
    assert broken.sum() == 1
    assert list(table.columns[:1]) == ["file"] and list(table.columns[-2:]) == ["error", "error_kind"]
    assert table["facets"].dtype == "Int64" and table["complete"].dtype == "boolean"
    assert table.loc[broken, "facets"].isna().all() and not table.loc[~broken, "facets"].isna().any()
    assert table.loc[broken, "error_kind"].tolist() == ["ReadContentError"]
    assert (table.loc[~broken, ["error", "error_kind"]] == "").all().all()
    # An open mesh has no volume, as a file that could not be read has none: the error tells them apart.
    open_mesh = ~broken & table["volume"].isna()
    assert open_mesh.any() and (table.loc[open_mesh, "error"] == "").all()
    rows = loop(paths, "info")
    assert table.loc[~broken, "facets"].tolist() == [r["facets"] for r in rows if "error" not in r]


def test_a_function_that_returns_a_scalar_gives_a_file_and_a_value_column(collection):
    pytest.importorskip("pandas")
    folder, paths = collection
    table = zevastl.dask.map_files(folder, len)
    # The warnings are those of the file that could not be read.
    assert list(table.columns) == ["file", "value", "warnings", "error", "error_kind"]
    assert table["file"].tolist() == paths
    assert table["value"].dtype == "Int64"
    assert table["value"].fillna(-1).tolist() == [r if isinstance(r, int) else -1 for r in loop(paths, len)]
    assert zevastl.dask.map_files(folder, len, dataframe=False) == loop(paths, len)
