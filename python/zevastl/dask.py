"""Many STL files on Dask: each file is read on the worker that processes it.

    import zevastl.dask
    table = zevastl.dask.map_files("models/", "check")            # threads of this process
    from distributed import Client
    table = zevastl.dask.map_files(paths, "info", client=Client("tcp://scheduler:8786"))

Needs Dask (Debian: python3-dask), and for a cluster Dask's distributed scheduler
(python3-distributed); pandas (python3-pandas), when there, makes the result a DataFrame.
"""

from __future__ import annotations

import errno as _errno
import math
import os
import uuid
from typing import TYPE_CHECKING, Any, Callable, Dict, Iterable, List, Optional, Union

import numpy as np

from ._errors import ReadError, ReadOSError
from ._mesh import Mesh, StrOrBytesPath, read

if TYPE_CHECKING:
    from dask.bag.core import Bag

Func = Union[str, Callable[[Mesh], Any]]
Paths = Union[StrOrBytesPath, Iterable[StrOrBytesPath]]
OnError = Callable[[ReadOSError], Any]

__all__ = ["files_bag", "list_files", "map_files"]

_MISSING = ("zevastl.dask needs Dask: install it (Debian: apt-get install python3-dask, and "
            "python3-distributed for a cluster)")


def _bag_module() -> Any:
    try:
        import dask.bag
    except ImportError as e:
        raise ImportError(_MISSING) from e
    return dask.bag


class _Unlisted:
    """A folder that could not be listed, in the place of its files: its row says why."""

    __slots__ = ("error",)

    def __init__(self, error: ReadOSError) -> None:
        self.error = error

    @property
    def path(self) -> str:
        return self.error.path or ""


def _unlisted(folder: str, error: OSError) -> _Unlisted:
    number = error.errno or _errno.EIO
    return _Unlisted(ReadOSError(f"cannot read the folder: {error.strerror or os.strerror(number)}", path=folder,
                                 errno=number))


def _is_stl_file(entry: os.DirEntry[str]) -> bool:
    """Whether entry is a file to read: its name ends in ".stl" (ASCII case ignored) and it is a
    regular file or a link to one. FIFOs, devices and dangling links are not files to read (a
    read of a FIFO waits for a writer); an entry whose kind cannot be learnt is kept, so that its
    read says why."""
    if entry.name[-4:].lower() != ".stl":
        return False
    try:
        return entry.is_file()
    except OSError:
        return True


def _walk(top: str) -> List[Union[str, _Unlisted]]:
    """The files to read below top, and the folders below it that could not be listed, sorted by
    their paths. Links to folders are not followed, so that a link back up cannot make the walk
    endless."""
    found: List[Union[str, _Unlisted]] = []
    folders = [top]
    while folders:
        folder = folders.pop()
        try:
            with os.scandir(folder) as listing:
                entries = list(listing)
        except OSError as e:
            found.append(_unlisted(folder, e))
            continue
        for entry in entries:
            try:
                if entry.is_dir(follow_symlinks=False):
                    folders.append(entry.path)
                    continue
            except OSError:
                pass
            if _is_stl_file(entry):
                found.append(entry.path)
    return sorted(found, key=lambda item: item if isinstance(item, str) else item.path)


def _entries(paths_or_folder: Paths) -> List[Union[str, _Unlisted]]:
    """What a call stands for, in order: each folder (the argument, or any of its paths) for the
    files below it, each other path for itself."""
    if isinstance(paths_or_folder, (str, bytes, os.PathLike)):
        top = os.fsdecode(os.fspath(paths_or_folder))
        return _walk(top) if os.path.isdir(top) else [top]
    out: List[Union[str, _Unlisted]] = []
    for path in paths_or_folder:
        name = os.fsdecode(os.fspath(path))
        # A path named as an STL file is taken as one, unlooked at: a manifest of a million files
        # on shared storage would otherwise cost the client a million round trips before any
        # worker starts.
        if name[-4:].lower() != ".stl" and os.path.isdir(name):
            out += _walk(name)
        else:
            out.append(name)
    return out


def list_files(paths_or_folder: Paths, *, onerror: Optional[OnError] = None) -> List[str]:
    """The files a call stands for.

    Parameters
    ----------
    paths_or_folder : path or iterable of paths
        A folder stands for every ``*.stl`` file below it (ASCII case ignored) that is a regular
        file or a link to one, recursively and sorted, without following links to folders; a
        file path for itself. An iterable stands for its paths in order, each folder among them
        for its files (a path whose name ends in ".stl" is taken as a file without a look at it,
        so that a long list of files costs no look at each on the client).
    onerror : callable, optional
        Called with a `ReadOSError` (``errno``, ``filename`` the folder) for each folder below a
        folder argument that cannot be listed, after which the listing goes on. By default the
        first such error is raised.

    Returns
    -------
    list of str

    Raises
    ------
    ReadOSError
        A folder could not be listed, and no onerror was given.
    """
    files: List[str] = []
    for entry in _entries(paths_or_folder):
        if isinstance(entry, str):
            files.append(entry)
        elif onerror is None:
            raise entry.error
        else:
            onerror(entry.error)
    return files


def _error_row(path: str, error: BaseException, warnings: List[str]) -> Dict[str, Any]:
    return {"file": path, "error": str(error), "error_kind": type(error).__name__, "warnings": warnings}


def _one(path: Union[str, _Unlisted], what: Func, strict: bool, colors: bool, threads: int,
         call: Optional[str] = None) -> Any:
    if isinstance(path, _Unlisted):
        return _error_row(path.path, path.error, [])
    try:
        mesh = read(path, strict=strict, colors=colors, threads=threads)
    except ReadError as e:
        # One bad file among many is a row that says so, never the end of the whole run.
        return _error_row(path, e, e.texts)
    except MemoryError as e:
        # Nor is a file that did not fit this worker's memory a bad file.
        return _error_row(path, e, [])
    if what == "info":
        return mesh.info(threads=threads)
    if what == "check":
        return mesh.check(threads=threads)
    assert callable(what)
    return what(mesh)


def _check_func(func: Func) -> None:
    if not (func in ("info", "check") or callable(func)):
        raise ValueError(f'func is "info", "check" or a function of a Mesh, not {func!r}')


def _bag(entries: List[Union[str, _Unlisted]], func: Func, strict: bool, colors: bool,
         partition_size: Optional[int], threads: int) -> Bag:
    bag = _bag_module()
    if partition_size is None:
        partition_size = max(1, min(1000, math.ceil(len(entries) / 64)))
    # Each bag is its own computation: Dask would otherwise take the results of an earlier call on
    # the same paths that its cluster still holds, whatever the files hold now.
    items: Bag = bag.from_sequence(entries, partition_size=partition_size).map(
        _one, what=func, strict=strict, colors=colors, threads=threads, call=uuid.uuid4().hex)
    return items


def files_bag(paths_or_folder: Paths, func: Func = "info", *, strict: bool = False, colors: bool = True,
              partition_size: Optional[int] = None, threads: int = 1) -> Bag:
    """A Dask bag with one item per file: func's result for the file, read on the worker.

    Parameters
    ----------
    paths_or_folder : path or iterable of paths
        As for `list_files`.
    func : {"info", "check"} or callable
        "info" or "check" (the dicts of `Mesh.info` and `Mesh.check`, the same as
        ``zevastl info --json`` and ``zevastl check --json``), or a function of a Mesh. A file
        that cannot be read gives ``{"file", "error", "error_kind", "warnings"}``
        (``error_kind`` "ReadOSError", "ReadContentError" or "MemoryError"), and so does a
        folder below a folder argument that cannot be listed, in the place of its files.
    strict, colors : bool
        As for `zevastl.read`.
    partition_size : int, optional
        Files per task; by default up to 1000, and at least 64 tasks when there are enough
        files (`map_files`: about four tasks a thread of the cluster).
    threads : int
        Threads for one file's read and examination (the workers already run files side by side).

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
    _bag_module()
    _check_func(func)
    return _bag(_entries(paths_or_folder), func, strict, colors, partition_size, threads)


def _column(pandas: Any, values: List[Any]) -> Any:
    """The values of a column (None where a row has none) in pandas' nullable types where they
    are all integers or all booleans, so that a row without a value neither turns the integers
    of the others into floats nor the booleans into objects."""
    present = [v for v in values if v is not None]
    if present and all(isinstance(v, (bool, np.bool_)) for v in present):
        return pandas.array(values, dtype="boolean")
    if present and all(isinstance(v, (int, np.integer)) and not isinstance(v, (bool, np.bool_)) for v in present):
        try:
            return pandas.array(values, dtype="Int64")
        except (OverflowError, TypeError, ValueError):
            # Integers beyond 64 bits stay Python's own.
            pass
    return values


# Columns that every table has, last: empty for the rows of files that were read.
_ERROR_COLUMNS = ("error", "error_kind")


def _table(pandas: Any, entries: List[Union[str, _Unlisted]], results: List[Any]) -> Any:
    """The DataFrame of a run: one row per entry, its file first; a result that is not a dict is
    the row's "value"."""
    rows: List[Dict[str, Any]] = []
    for entry, result in zip(entries, results):
        path = entry if isinstance(entry, str) else entry.path
        if isinstance(result, dict):
            rows.append(result if "file" in result else {"file": path, **result})
        else:
            rows.append({"file": path, "value": result})
    columns = ["file"]
    seen = set(columns) | set(_ERROR_COLUMNS)
    for row in rows:
        for key in row:
            if key not in seen:
                seen.add(key)
                columns.append(key)
    data = {key: _column(pandas, [row.get(key) for row in rows]) for key in columns}
    for key in _ERROR_COLUMNS:
        data[key] = [str(row.get(key) or "") for row in rows]
    return pandas.DataFrame(data, columns=columns + list(_ERROR_COLUMNS))


def map_files(paths_or_folder: Paths, func: Func = "info", client: Any = None, *, strict: bool = False,
              colors: bool = True, partition_size: Optional[int] = None, dataframe: Optional[bool] = None) -> Any:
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
    pandas.DataFrame or list
        The list holds func's results as they are, and the error rows. The DataFrame's first
        column is "file"; a func whose result is not a dict gives its result in "value"; columns
        of integers or booleans are pandas' nullable "Int64" and "boolean", so that the rows of
        files that could not be read (which have no values there) leave the others' values as
        they are; the last columns, "error" and "error_kind", are empty ("") for the files that
        were read.
    """
    _bag_module()
    _check_func(func)
    entries = _entries(paths_or_folder)
    if partition_size is None:
        # About four tasks a thread of the cluster: enough to even out files of unlike sizes, few
        # enough that scheduling them costs little beside the files.
        threads = os.cpu_count() or 1
        if client is not None:
            threads = sum(w.get("nthreads", 1) for w in client.scheduler_info()["workers"].values()) or 1
        partition_size = max(1, min(1000, math.ceil(len(entries) / (4 * threads))))
    # Dask's own types leave compute() untyped.
    items: Any = _bag(entries, func, strict, colors, partition_size, 1)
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
        return _table(pandas, entries, list(results))
    return list(results)
