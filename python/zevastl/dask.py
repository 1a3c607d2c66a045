"""Many STL files on Dask: each file is read on the worker that processes it.

    import zevastl.dask
    table = zevastl.dask.map_files("models/", "check")            # threads of this process
    from distributed import Client
    table = zevastl.dask.map_files(paths, "info", client=Client("tcp://scheduler:8786"))

Needs Dask (Debian: python3-dask), and for a cluster Dask's distributed scheduler
(python3-distributed); pandas (python3-pandas), when there, makes the result a DataFrame.
"""

from __future__ import annotations

import math
import os
import uuid
from typing import TYPE_CHECKING, Any, Callable, Iterable, List, Optional, Union

from ._errors import ReadError
from ._mesh import Mesh, StrOrBytesPath, read

if TYPE_CHECKING:
    from dask.bag.core import Bag

Func = Union[str, Callable[[Mesh], Any]]

__all__ = ["files_bag", "list_files", "map_files"]

_MISSING = ("zevastl.dask needs Dask: install it (Debian: apt-get install python3-dask, and "
            "python3-distributed for a cluster)")


def _bag_module() -> Any:
    try:
        import dask.bag
    except ImportError as e:
        raise ImportError(_MISSING) from e
    return dask.bag


def list_files(paths_or_folder: Union[StrOrBytesPath, Iterable[StrOrBytesPath]]) -> List[str]:
    """The files a call stands for.

    Parameters
    ----------
    paths_or_folder : path or iterable of paths
        A folder stands for every ``*.stl`` file below it (ASCII case ignored), recursively and
        sorted, without following links to folders; a file path for itself; any other iterable
        for its paths, in order.

    Returns
    -------
    list of str
    """
    if isinstance(paths_or_folder, (str, bytes, os.PathLike)):
        top = os.fspath(paths_or_folder)
        if isinstance(top, bytes):
            top = os.fsdecode(top)
        if not os.path.isdir(top):
            return [top]
        found: List[str] = []
        for folder, subfolders, names in os.walk(top):
            subfolders.sort()
            found += [os.path.join(folder, n) for n in names if n.lower().endswith(".stl")]
        return sorted(found)
    return [os.fsdecode(os.fspath(p)) for p in paths_or_folder]


def _one(path: str, what: Func, strict: bool, colors: bool, threads: int, call: Optional[str] = None) -> Any:
    try:
        mesh = read(path, strict=strict, colors=colors)
    except ReadError as e:
        # One bad file among many is a row that says so, never the end of the whole run.
        return {"file": path, "error": str(e), "error_kind": type(e).__name__, "warnings": e.texts}
    if what == "info":
        return mesh.info(threads=threads)
    if what == "check":
        return mesh.check(threads=threads)
    assert callable(what)
    return what(mesh)


def files_bag(paths_or_folder: Union[StrOrBytesPath, Iterable[StrOrBytesPath]], func: Func = "info", *,
              strict: bool = False, colors: bool = True, partition_size: Optional[int] = None,
              threads: int = 1) -> Bag:
    """A Dask bag with one item per file: func's result for the file, read on the worker.

    Parameters
    ----------
    paths_or_folder : path or iterable of paths
        As for `list_files`.
    func : {"info", "check"} or callable
        "info" or "check" (the dicts of `Mesh.info` and `Mesh.check`, the same as
        ``zevastl info --json`` and ``zevastl check --json``), or a function of a Mesh. A file
        that cannot be read gives ``{"file", "error", "error_kind", "warnings"}``.
    strict, colors : bool
        As for `zevastl.read`.
    partition_size : int, optional
        Files per task; by default up to 1000, and at least 64 tasks when there are enough
        files (`map_files`: about four tasks a thread of the cluster).
    threads : int
        Threads for one file's examination (the workers already run files side by side).

    Returns
    -------
    dask.bag.Bag

    Raises
    ------
    ImportError
        Dask is not installed; the message names the packages.
    ValueError
        func is none of the above.
    """
    bag = _bag_module()
    if not (func in ("info", "check") or callable(func)):
        raise ValueError(f'func is "info", "check" or a function of a Mesh, not {func!r}')
    paths = list_files(paths_or_folder)
    if partition_size is None:
        partition_size = max(1, min(1000, math.ceil(len(paths) / 64)))
    # Each bag is its own computation: Dask would otherwise take the results of an earlier call on
    # the same paths that its cluster still holds, whatever the files hold now.
    items: Bag = bag.from_sequence(paths, partition_size=partition_size).map(
        _one, what=func, strict=strict, colors=colors, threads=threads, call=uuid.uuid4().hex)
    return items


def map_files(paths_or_folder: Union[StrOrBytesPath, Iterable[StrOrBytesPath]], func: Func = "info",
              client: Any = None, *, strict: bool = False, colors: bool = True,
              partition_size: Optional[int] = None, dataframe: Optional[bool] = None) -> Any:
    """Runs func over the files and gathers the results, in the order of the files.

    Parameters
    ----------
    paths_or_folder, func, strict, colors, partition_size
        As for `files_bag`.
    client : distributed.Client, optional
        A LocalCluster's client, or one of a scheduler's address: the files are spread over its
        workers. None runs them on threads of this process.
    dataframe : bool, optional
        True: a pandas DataFrame, one row per file (ImportError without pandas); False: a list;
        None: a DataFrame when pandas is there, else a list.

    Returns
    -------
    pandas.DataFrame or list of dict
    """
    paths = list_files(paths_or_folder)
    if partition_size is None:
        # About four tasks a thread of the cluster: enough to even out files of unlike sizes, few
        # enough that scheduling them costs little beside the files.
        threads = os.cpu_count() or 1
        if client is not None:
            threads = sum(w.get("nthreads", 1) for w in client.scheduler_info()["workers"].values()) or 1
        partition_size = max(1, min(1000, math.ceil(len(paths) / (4 * threads))))
    # Dask's own types leave compute() untyped.
    items: Any = files_bag(paths, func, strict=strict, colors=colors, partition_size=partition_size)
    if client is None:
        results = items.compute(scheduler="threads")
    else:
        results = client.compute(items).result()
    if dataframe is None or dataframe:
        try:
            import pandas
        except ImportError:
            if dataframe:
                raise ImportError("a DataFrame needs pandas (Debian: apt-get install python3-pandas)")
            return list(results)
        return pandas.DataFrame(list(results))
    return list(results)
