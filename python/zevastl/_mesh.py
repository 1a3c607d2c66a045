"""Meshes read through the plug-in, and writes of numpy arrays through it."""

from __future__ import annotations

import base64
import functools
import io
import os
import stat
import warnings as _warnings
from typing import Any, Callable, Dict, List, Literal, NamedTuple, Optional, Protocol, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _errors
from . import _zevastl

__all__ = ["DTYPE", "MassProperties", "Mesh", "read", "read_bytes", "write"]

# The binary record, field for field, in the file's byte order; numpy-stl's record type (on the
# little-endian machines it runs on), so that its meshes can be made over the same array.
DTYPE = np.dtype([("normals", "<f4", (3,)), ("vectors", "<f4", (3, 3)), ("attr", "<u2", (1,))])
if DTYPE.itemsize != _zevastl.RECORD_SIZE:
    raise ImportError(f"the record type holds {DTYPE.itemsize} bytes, the plug-in's records "
                      f"{_zevastl.RECORD_SIZE}")

Form = Literal["text", "binary"]
Precision = Literal["double", "float"]
Solid = Tuple[str, int, int]
# A solid as write takes it: the name as text (None for none) or as the name's bytes.
SolidRange = Tuple[Union[str, bytes, None], int, int]
Color = Tuple[int, int, int, int]
StrOrBytesPath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class Readable(Protocol):
    """A binary file object: what `read` takes besides a path."""

    def read(self) -> bytes: ...


def _field(name: str) -> Tuple[np.dtype[Any], int]:
    """The element type and the byte offset of a field of DTYPE."""
    fields = DTYPE.fields
    assert fields is not None
    base, offset = fields[name][:2]
    return base.base, int(offset)


_FILE_FLOAT, _NORMALS_AT = _field("normals")
_VECTORS_AT = _field("vectors")[1]
_FORMS = ("text", "binary")
_COLOR_FORMATS = {0: "rgb", 1: "bgr", 2: "none"}
# A binary file's facet count is an unsigned 32-bit word.
_MAX_BINARY_FACETS = int(np.iinfo(np.uint32).max)


class MassProperties(NamedTuple):
    """What `Mesh.mass_properties` gives: the closed mesh as a solid of uniform density."""

    volume: float
    """The enclosed volume, signed: negative when the facets face inwards."""
    mass: float
    """density * volume."""
    center_of_mass: npt.NDArray[np.float64]
    """(3,) float64: the centroid of the solid."""
    inertia: npt.NDArray[np.float64]
    """(3, 3) float64: the inertia tensor about the centre of mass, scaled by density; the moments
    on the diagonal (Ixx = integral of y^2 + z^2 dm), the negated products off it (Ixy = -integral
    of x y dm), as numpy-stl's get_mass_properties and trimesh's moment_inertia give it."""


def _axis(axis: Union[str, npt.ArrayLike]) -> npt.NDArray[np.float64]:
    if isinstance(axis, str):
        named = {"x": (1.0, 0.0, 0.0), "y": (0.0, 1.0, 0.0), "z": (0.0, 0.0, 1.0)}
        if axis not in named:
            raise ValueError(f'the axis is "x", "y", "z" or a vector, not {axis!r}')
        return np.array(named[axis])
    return _vector("axis", axis)


def _vector(name: str, value: npt.ArrayLike) -> npt.NDArray[np.float64]:
    v = np.asarray(value, dtype=np.float64)
    if v.shape != (3,):
        raise ValueError(f"{name} must be three numbers, not an array of shape {v.shape}")
    if not np.all(np.isfinite(v)):
        raise ValueError(f"{name} must be finite")
    return v


def _fspath(path: Union[StrOrBytesPath, bytearray]) -> Tuple[bytes, str]:
    """The path as bytes for the native side, and as text for messages."""
    if isinstance(path, (bytes, bytearray)):
        raw = bytes(path)
    else:
        raw = os.fsencode(os.fspath(path))
    # The system takes a path up to its first zero byte: the rest would be dropped unseen, so
    # the path is refused as Python's own open refuses it.
    if b"\0" in raw:
        raise ValueError("embedded null byte")
    return raw, os.fsdecode(raw)


def _flag(name: str, value: object) -> bool:
    """value, which must be a bool: any other object (the text "no" is true) is refused."""
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    raise TypeError(f"{name} is True or False, not {value!r}")


def _threads(value: object) -> int:
    """The threads a read or a write may use: a whole number of 0 (one per core) or more."""
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"threads must be an int, not {type(value).__name__}")
    if value < 0:
        raise ValueError(f"threads must be 0 (one per core) or more, not {value}")
    return int(value)


def _check_form(form: Optional[str], *, allow_none: bool) -> None:
    if (form is None and allow_none) or form in _FORMS:
        return
    raise ValueError(f'form is "binary" or "text", not {form!r}')


class Mesh:
    """The facets of one STL file, read into one buffer of binary records that numpy views
    without a copy.

    Meshes are made by `read` and `read_bytes`.

    Attributes
    ----------
    data : numpy.ndarray
        Structured array of `DTYPE` records (normals, vectors, attr) over the read's buffer; it
        keeps the buffer alive, so it may outlive the Mesh.
    form : {"text", "binary"}
        The form of the file read.
    header : bytes or None
        The 80 header bytes of a binary file; None for text.
    color_format : {"rgb", "bgr", "none"}
        The colour convention of the attribute words.
    default_color : tuple of 4 int, or None
        (r, g, b, a) from a binary header's "COLOR=".
    solids : list of (name, start, stop)
        The solids of a text file as index ranges; one unnamed range for binary.
    events : list of (kind, text)
        The events the read fired.
    warnings : list of str
        Their texts, without line ends.
    positions : list of dict
        The places the events name, as `Error.positions` gives them.
    complete : bool
        False when the read dropped facets or a solid.
    path : str or None
        The file read; None for `read_bytes` and for file objects without a name.
    """

    data: npt.NDArray[np.void]
    form: Form
    header: Optional[bytes]
    color_format: str
    default_color: Optional[Color]
    solids: List[Solid]
    events: List[_errors.Event]
    warnings: List[str]
    positions: List[_errors.Position]
    complete: bool
    path: Optional[str]

    def __init__(self, document: _zevastl.Document, path: Optional[str]) -> None:
        self._document = document
        self._examined: Optional[Tuple[int, Dict[str, Any]]] = None
        self.path = path
        self.data = document.buffer().view(DTYPE)
        self.form = "binary" if document.binary else "text"
        self.header = document.header
        self.color_format = _COLOR_FORMATS.get(document.color_format, "none")
        c = document.default_color
        self.default_color = None if c is None else (c[0], c[1], c[2], c[3])
        self.solids = [(name, int(start), int(stop)) for name, start, stop in document.solids]
        self.events, self.positions = _errors._events(document.events)
        self.warnings = _errors.event_texts(self.events)
        self.complete = bool(document.complete)

    def __len__(self) -> int:
        return len(self.data)

    def __repr__(self) -> str:
        where = "" if self.path is None else f" {self.path!r}"
        return f"<zevastl.Mesh{where}: {self.form}, {len(self)} facets, {len(self.solids)} solids>"

    @property
    def normals(self) -> npt.NDArray[np.float32]:
        """(n, 3) float32 view of `data`: the stored normals."""
        return self.data["normals"]

    @property
    def vectors(self) -> npt.NDArray[np.float32]:
        """(n, 3, 3) float32 view of `data`: the three vertices of each facet."""
        return self.data["vectors"]

    @property
    def attr(self) -> npt.NDArray[np.uint16]:
        """(n, 1) uint16 view of `data`: the attribute words."""
        return self.data["attr"]

    @property
    def points(self) -> npt.NDArray[np.float32]:
        """(n, 9) float32 view of `data`: the vertices of each facet in a row."""
        return self.data["vectors"].reshape(-1, 9)

    @functools.cached_property
    def _decoded_colors(self) -> Tuple[npt.NDArray[np.uint8], npt.NDArray[np.bool_]]:
        # Decoded from the words as they stand now, once.
        return self._document.decode_colors()

    @functools.cached_property
    def colors(self) -> npt.NDArray[np.uint8]:
        """(n, 4) uint8: the facet colours decoded in the file's convention, once, at the first
        use (the attribute word holds no alpha: it reads 0)."""
        return self._decoded_colors[0]

    @functools.cached_property
    def has_color(self) -> npt.NDArray[np.bool_]:
        """(n,) bool: the facets whose word carries a colour, decoded with `colors`."""
        return self._decoded_colors[1]

    # ---- examination: the same code and the same values as zevastl info and zevastl check ----

    def _measures(self, threads: int) -> Dict[str, Any]:
        """The examination of the records as they are now. It is kept with a fingerprint of the
        records, which numpy may change at any time: a later call that finds other records
        examines them anew."""
        fingerprint = self._document.fingerprint(int(threads))
        examined = self._examined
        if examined is None or examined[0] != fingerprint:
            examined = (fingerprint, self._document.examine(int(threads)))
            self._examined = examined
        return examined[1]

    def area(self, *, threads: int = 0) -> float:
        """The surface area.

        `area`, `volume`, `bbox` and `info` share one examination of the mesh, made at the first
        of them and made again only when the records have changed since.

        Parameters
        ----------
        threads : int
            Threads for the examination; 0 means one per core.

        Returns
        -------
        float
            The sum of the areas of the facets with finite vertices.
        """
        return float(self._measures(threads)["area"])

    def volume(self, *, threads: int = 0) -> Optional[float]:
        """The signed enclosed volume of a closed mesh.

        Parameters
        ----------
        threads : int
            Threads for the examination (shared with `area`); 0 means one per core.

        Returns
        -------
        float or None
            Positive when the vertex order runs counter-clockwise seen from outside; None when
            the mesh is not closed.
        """
        m = self._measures(threads)
        return float(m["volume"]) if m["closed"] else None

    def bbox(self, *, threads: int = 0) -> Optional[npt.NDArray[np.float64]]:
        """The box around the finite vertices.

        Parameters
        ----------
        threads : int
            Threads for the examination (shared with `area`); 0 means one per core.

        Returns
        -------
        numpy.ndarray or None
            (2, 3) float64 array [min, max]; None when no facet has finite vertices.
        """
        box = self._measures(threads)["bbox"]
        return None if box is None else np.array(box, dtype=np.float64)

    def _read_values(self) -> Dict[str, Any]:
        """The values of the report fields whose source is the read, by key."""
        return {
            "file": self.path,
            "file_bytes": None if self.path is None else _bytes_unless_utf8(os.fsencode(self.path)),
            "form": self.form,
            "header": printable_header(self.header) if self.header is not None and self.form == "binary" else None,
            "warnings": list(self.warnings),
            "complete": self.complete,
            "solids": [_solid_entry(name, stop - start) for name, start, stop in self.solids],
            "color_format": self.color_format,
            "default_color": list(self.default_color) if self.default_color is not None else None,
        }

    def info(self, *, threads: int = 0, tolerance: float = 0.0) -> Dict[str, Any]:
        """What ``zevastl info --json`` tells of the file.

        Parameters
        ----------
        threads : int
            Threads for the examination (shared with `area`); 0 means one per core.
        tolerance : float
            As the tool's ``--tolerance``: vertices closer than this (in model units, through a
            chain of such) are examined as one, at the smallest of them in lexicographic order.

        Returns
        -------
        dict
            The same keys, in the same order, and the same values as the tool's line, but for
            names and the box. A name ("file", a solid's "name") is spelt as Python spells file
            names (`os.fsdecode`: a byte that is not UTF-8 as a surrogate escape), where the tool
            writes U+FFFD; "file_bytes" and "name_bytes" (base64 of the name's bytes) are there,
            in both, exactly when the name is not valid UTF-8. The box holds the records' floats
            as Python floats, which the tool prints in their shortest float form.
        """
        tolerance = _tolerance(tolerance)
        measures = self._document.examine(int(threads), tolerance) if tolerance else self._measures(threads)
        examined = {**measures, **self._document.count_colors()}
        return _report("info", self._read_values(), examined)

    def check(self, *, threads: int = 0, tolerance: float = 0.0) -> Dict[str, Any]:
        """What ``zevastl check --json`` tells of the file.

        Parameters
        ----------
        threads : int
            Threads for the examination; 0 means one per core.
        tolerance : float
            As for `info`.

        Returns
        -------
        dict
            The same keys and values as the tool's line (names spelt as `info` spells them):
            "empty" (no facets, a problem), counts of each kind of problem, parts, closure,
            volume, "problems" (their sum) and up to five "examples" per kind
            (``{"kind", "facet", "line"}`` for text, ``"byte"`` for binary; a text file read from
            memory gives no "line", since there is no file to find it in).
        """
        tolerance = _tolerance(tolerance)
        return _report("check", self._read_values(), self._document.check(int(threads), tolerance))

    def repair(self, *, tolerance: float = 0.0, merge: bool = True, degenerate: bool = True,
               duplicates: bool = True, unconnected: bool = True, holes: bool = True,
               orientation: bool = True, normals: bool = True, min_part_facets: int = 0) -> Tuple["Mesh", Dict[str, Any]]:
        """What ``zevastl repair`` makes of the mesh: the steps it runs, by the same code and rules.

        Parameters
        ----------
        tolerance : float
            merge welds the vertices closer than this (0: only equal ones are the same vertex).
        merge, degenerate, duplicates, unconnected, holes, orientation, normals : bool
            Which steps run (all by default), always in this order.
        min_part_facets : int
            unconnected also removes the parts of fewer facets.

        Returns
        -------
        (Mesh, dict)
            A new Mesh over a buffer of its own (this one is unchanged), with this one's form,
            colour convention, default colour and solids; and the report as ``zevastl repair
            --json`` gives it, ``"after"`` being the new mesh's `check` with the same tolerance.
            The interpreter lock is released while the repair works.
        """
        tolerance = _tolerance(tolerance)
        if isinstance(min_part_facets, bool) or not isinstance(min_part_facets, int) or min_part_facets < 0:
            raise ValueError(f"min_part_facets must be a whole number of 0 or more, not {min_part_facets!r}")
        steps = {name: _flag(name, value) for name, value in (
            ("merge", merge), ("degenerate", degenerate), ("duplicates", duplicates), ("unconnected", unconnected),
            ("holes", holes), ("orientation", orientation), ("normals", normals))}
        records, groups, counts = self._document.repair(tolerance=tolerance, min_part_facets=min_part_facets, **steps)
        data = np.frombuffer(records, dtype=DTYPE)
        solids: List[Solid] = []
        if groups is not None:
            # Each solid's facets together, in their order, as a text file holds them.
            order = np.argsort(np.asarray(groups, dtype=np.int64), kind="stable")
            data = data[order]
            bounds = np.searchsorted(np.asarray(groups, dtype=np.int64)[order], np.arange(len(self.solids) + 1))
            solids = [(name, int(bounds[i]), int(bounds[i + 1])) for i, (name, _, _) in enumerate(self.solids)]
        header = self.header if self.form == "binary" and self.header is not None else bytes(80)
        document = _zevastl.read_memory(header + np.uint32(len(data)).tobytes() + data.tobytes())
        repaired = _mesh(document, None, "binary")
        repaired.form = self.form
        repaired.color_format = self.color_format
        repaired.default_color = self.default_color
        repaired.solids = solids if groups is not None else [("", 0, len(repaired))]
        report: Dict[str, Any] = {"file": self.path, "output": None, **counts,
                                  "after": repaired.check(tolerance=tolerance)}
        return repaired, report

    # ---- mass properties and transforms, as zevastl info and zevastl convert make them ----

    def mass_properties(self, density: float = 1.0, tolerance: float = 0.0, *,
                        threads: int = 0) -> MassProperties:
        """The mesh as a solid of uniform density: volume, mass, centre of mass and inertia.

        Computed as ``zevastl info`` computes them, from the polyhedral integrals over the signed
        tetrahedra of the facets, summed with compensation, in double precision.

        Parameters
        ----------
        density : float
            Mass per unit volume; scales the mass and the inertia.
        tolerance : float
            As the tool's ``--tolerance``: vertices closer than this (in model units, through a
            chain of such vertices) are one vertex, each at the smallest of them in lexicographic
            order; 0 means the same coordinates as read (-0 equal to 0). The mesh's own buffer
            stays as it is.
        threads : int
            Threads for the examination; 0 means one per core.

        Returns
        -------
        MassProperties
            (volume, mass, center_of_mass, inertia); the last two float64 arrays.

        Raises
        ------
        ValueError
            The mesh is not closed (saying which edges are not: boundary, non-manifold or
            inconsistent), encloses no volume, or density or tolerance is not a finite number
            (tolerance: of 0 or more).
        """
        density = float(density)
        if not np.isfinite(density):
            raise ValueError("density must be finite")
        tolerance = _tolerance(tolerance)
        volume, center, inertia = _zevastl.mass_properties(self.data, int(threads), tolerance)
        return MassProperties(float(volume), density * float(volume), center, density * inertia)

    def transform(self, matrix: npt.ArrayLike, *, threads: int = 0) -> None:
        """Applies an affine transform to every vertex, in place on the mesh's own buffer.

        Each coordinate is computed in double precision and rounded once to float. When the
        determinant of the linear part is negative (a mirror), each facet's last two vertices
        change places, so that the mesh keeps facing outward; every normal becomes the unit
        normal of its facet's new winding ((0, 0, 0) for a facet without one). Attribute words
        stay. The interpreter lock is released while it works.

        Parameters
        ----------
        matrix : array_like
            (4, 4) with last row (0, 0, 0, 1), or (3, 4): x' = matrix[:3, :3] @ x + matrix[:3, 3].
        threads : int
            0 means one per core.

        Raises
        ------
        ValueError
            The matrix is of another shape, not affine, not finite or singular.
        """
        m = np.asarray(matrix, dtype=np.float64)
        if m.shape == (4, 4):
            if not np.array_equal(m[3], [0.0, 0.0, 0.0, 1.0]):
                raise ValueError("a 4x4 transform must be affine: its last row (0, 0, 0, 1)")
            m = m[:3]
        elif m.shape != (3, 4):
            raise ValueError(f"the transform is a 4x4 or 3x4 matrix, not an array of shape {m.shape}")
        _zevastl.transform_records(self.data, np.ascontiguousarray(m), int(threads))

    def translate(self, offset: npt.ArrayLike, *, threads: int = 0) -> None:
        """Moves every vertex by offset (three numbers), as `transform` does."""
        m = np.eye(3, 4)
        m[:, 3] = _vector("offset", offset)
        self.transform(m, threads=threads)

    def rotate(self, axis: Union[str, npt.ArrayLike], degrees: float, point: Optional[npt.ArrayLike] = None, *,
               threads: int = 0) -> None:
        """Turns the mesh by degrees about axis, by the right-hand rule: about "z", 90 takes
        (1, 0, 0) to (0, 1, 0), as ``zevastl convert --rotate z:90``; exact for whole multiples of
        90 about "x", "y" or "z".

        Parameters
        ----------
        axis : "x", "y", "z" or three numbers
            The direction of the axis (not 0).
        degrees : float
        point : three numbers, optional
            A point of the axis; the origin when None.
        """
        a = _axis(axis)
        m = _zevastl.rotation_matrix((float(a[0]), float(a[1]), float(a[2])), float(degrees))
        if point is not None:
            p = _vector("point", point)
            m[:, 3] = p - m[:, :3] @ p
        self.transform(m, threads=threads)

    def scale(self, factor: Union[float, npt.ArrayLike], *, threads: int = 0) -> None:
        """Scales about the origin by factor, one number or three (per axis); a negative factor
        mirrors, as `transform` says."""
        f = np.asarray(factor, dtype=np.float64)
        f = np.full(3, float(f)) if f.shape == () else _vector("factor", f)
        if not np.all(np.isfinite(f)) or np.any(f == 0):
            raise ValueError("scale factors must be finite and not 0")
        self.transform(np.hstack([np.diag(f), np.zeros((3, 1))]), threads=threads)

    def save(self, path: StrOrBytesPath, *, form: Form = "binary", precision: Precision = "float",
             colors: bool = True, durable: bool = True, threads: int = 0) -> None:
        """Writes the mesh, as `write` does, with its solids (text), its colours and its default
        colour (binary).

        Parameters
        ----------
        path : str, bytes or os.PathLike
        form : {"binary", "text"}
        precision : {"float", "double"}
            The values are floats, so text is written in float precision unless "double".
        colors : bool
            False leaves the colours and the default colour out. Colours go back into the words
            they were read from, so a binary file written from a read one reads back with the
            same colours, whichever convention it had.
        durable, threads
            As for `write`.

        Raises
        ------
        WriteOSError, WriteContentError
            As `write` raises them.
        """
        keep = _flag("colors", colors) and form == "binary"
        coloured = keep and bool(self.has_color.any())
        _write(path, self.vectors, normals=self.normals,
               colors=self.colors if coloured else None, has_color=self.has_color if coloured else None,
               default_color=self.default_color if keep else None, form=form,
               solids=self.solids if form == "text" else None, precision=precision, exact_colors=True,
               durable=durable, threads=threads)


def _bytes_unless_utf8(raw: bytes) -> Optional[str]:
    """The base64 of raw when it is not valid UTF-8, as the tool's JSON gives it beside a name it
    can only show with U+FFFD; None when the text says it all."""
    try:
        raw.decode("utf-8")
        return None
    except UnicodeDecodeError:
        return base64.b64encode(raw).decode("ascii")


def _solid_entry(name: str, facets: int) -> Dict[str, Any]:
    """A solid of the report: its name as Mesh.solids spells it (surrogate escapes for the bytes
    that are not UTF-8), their bytes beside it when there are such, and its facet count."""
    entry: Dict[str, Any] = {"name": name}
    raw = _bytes_unless_utf8(name.encode("utf-8", "surrogateescape"))
    if raw is not None:
        entry["name_bytes"] = raw
    entry["facets"] = facets
    return entry


def _tolerance(value: object) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not 0 <= value < float("inf"):
        raise ValueError(f"tolerance must be a finite distance of 0 or more, not {value!r}")
    return float(value)


def printable_header(header: bytes) -> str:
    """A binary header as text: printable ASCII kept, other bytes and the backslash as \\xHH,
    trailing blanks and zero bytes dropped."""
    header = header.rstrip(b" \0")
    return "".join(chr(b) if 32 <= b < 127 and b != 0x5C else f"\\x{b:02x}" for b in header)


def _report(command: str, read: Dict[str, Any], examined: Dict[str, Any]) -> Dict[str, Any]:
    """The dict of the tool's JSON line for command, field by field of the report schema: the
    values of the read's fields from read, the others from the examination's."""
    out: Dict[str, Any] = {}
    for key, kind, source, omit_when_absent in _REPORT_FIELDS[command]:
        value = read[key] if source == "read" else examined[key]
        if value is None and omit_when_absent:
            continue
        out[key] = None if value is None else _JSON_VALUES[kind](value)
    return out


def _json_number(value: float) -> Optional[float]:
    # JSON holds no infinity or NaN: the tool prints null for them.
    return value if np.isfinite(value) else None


def _json_box(box: Optional[Sequence[Sequence[float]]]) -> Optional[Dict[str, List[Optional[float]]]]:
    if box is None:
        return None
    return {"min": [_json_number(v) for v in box[0]], "max": [_json_number(v) for v in box[1]]}


# What JSON holds of a value of each type of field (see _zevastl.report_fields), None aside.
_JSON_VALUES: Dict[str, Callable[[Any], Any]] = {
    "text": str,
    "bytes": str,
    "count": int,
    "flag": bool,
    "number": _json_number,
    "tolerance": _json_number,
    "box": _json_box,
    "texts": list,
    "solids": list,
    "color": list,
    "examples": lambda examples: [dict(e) for e in examples],
    "point": lambda p: [_json_number(v) for v in p],
    "matrix": lambda m: [[_json_number(v) for v in row] for row in m],
}
_REPORT_FIELDS = {command: _zevastl.report_fields(command) for command in ("info", "check")}


def _mesh(document: _zevastl.Document, shown: Optional[str], form: Optional[Form]) -> Mesh:
    """The Mesh of a read, or the error of a read that failed or met another form than asked."""
    if not document.ok:
        if document.out_of_memory:
            # As Python's own reads say it: a file read when memory is short is not a bad file.
            raise MemoryError("out of memory" if shown is None else f"{shown}: out of memory")
        events, positions = _errors._events(document.events)
        if document.open_errno:
            raise _errors.os_error(_errors.ReadOSError, document.open_errno, shown, events, positions)
        message = document.problem or "cannot be read as an STL file"
        raise _errors.ReadContentError(message, path=shown, events=events, positions=positions)
    mesh = Mesh(document, shown)
    if form is not None and mesh.form != form:
        raise _errors.ReadContentError(f"the file is a {mesh.form} STL file, not {form}", path=shown,
                                       events=mesh.events, positions=mesh.positions)
    return mesh


def _file_name(source: object) -> Optional[str]:
    """The name of the file behind a file object, for messages; None where it has none."""
    name = getattr(source, "name", None)
    if isinstance(name, (str, bytes, os.PathLike)):
        return os.fsdecode(name)
    return None


_WholeFile = Union[io.FileIO, io.BufferedReader, io.BufferedRandom]


def _at_start_of_regular_file(source: _WholeFile) -> bool:
    try:
        return (not source.closed and source.readable() and source.tell() == 0
                and stat.S_ISREG(os.fstat(source.fileno()).st_mode))
    except (OSError, ValueError):
        return False


def _whole_file(source: object) -> Optional[_WholeFile]:
    """source, when it is a file object that reads a regular file's own bytes through its
    descriptor and stands at the file's start; None for every other object (wrappers such as
    gzip's hand on a descriptor whose bytes are not the ones they read)."""
    if isinstance(source, (io.BufferedReader, io.BufferedRandom)):
        return source if isinstance(source.raw, io.FileIO) and _at_start_of_regular_file(source) else None
    if isinstance(source, io.FileIO):
        return source if _at_start_of_regular_file(source) else None
    return None


def _read_object(source: Readable, strict: bool, colors: bool,
                 threads: int) -> Tuple[_zevastl.Document, Optional[str]]:
    shown = _file_name(source)
    if isinstance(source, io.TextIOBase):
        raise TypeError("read takes a file object opened in binary mode, not text mode")
    whole = _whole_file(source)
    if whole is not None:
        document = _zevastl.read_descriptor(whole.fileno(), strict=strict, colors=colors, threads=threads)
        # The descriptor's file may refuse to be opened anew (its mode changed since): then the
        # object reads it.
        if not document.open_errno:
            # Where a read of the object would have left it.
            whole.seek(0, os.SEEK_END)
            return document, shown
    data = source.read()
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"read takes a binary file object, whose read() gives bytes, not {type(data).__name__}")
    return _zevastl.read_memory(memoryview(data).cast("B"), strict=strict, colors=colors, threads=threads), shown


def read(source: Union[StrOrBytesPath, Readable], *, strict: bool = False, colors: bool = True,
         form: Optional[Form] = None, threads: int = 0) -> Mesh:
    """Reads an STL file, text or binary, into a Mesh.

    Parameters
    ----------
    source : str, bytes, os.PathLike or binary file object
        The path of the file, or an object with a ``read()`` that gives bytes (a file opened
        with "rb", io.BytesIO, a socket's file, a gzip.GzipFile...): the STL is read from the
        object's current position to its end, and the object is left at its end. A regular file
        opened by `open` that stands at its start is read through its descriptor, without a
        copy; the others through their ``read()``.
    strict : bool
        True checks the keywords of a text file strictly.
    colors : bool
        False decodes no colours (the header is not looked at for them). Both flags are True or
        False: any other object is refused with TypeError.
    form : {"text", "binary"}, optional
        Insist on a form: a file of the other form is refused. By default the file's own form
        is taken.
    threads : int
        The threads the read may use: 0 (the default) one per core, 1 the sequential read. The
        mesh, its solids and the warnings are the same for every count; files of a few MB and
        less are always read on one.

    Returns
    -------
    Mesh

    Raises
    ------
    ReadOSError
        The file cannot be opened (also an OSError, with ``errno`` and ``filename``).
    ReadContentError
        Its content is not a readable STL file, or not of the form asked for (also a
        ValueError).
    MemoryError
        Memory ran out during the read.
    TypeError
        source is neither a path nor a binary file object, a flag is not a bool, or threads not
        an int.
    ValueError
        form is neither "text" nor "binary", the path holds a null byte, or threads is negative.
    """
    _check_form(form, allow_none=True)
    strict, colors = _flag("strict", strict), _flag("colors", colors)
    threads = _threads(threads)
    shown: Optional[str]
    if isinstance(source, (str, bytes, bytearray, os.PathLike)):
        raw, shown = _fspath(source)
        document = _zevastl.read_path(raw, strict=strict, colors=colors, threads=threads)
    elif callable(getattr(source, "read", None)):
        document, shown = _read_object(source, strict, colors, threads)
    else:
        raise TypeError(f"read takes a path or a binary file object, not {type(source).__name__}")
    return _mesh(document, shown, form)


def read_bytes(data: Union[bytes, bytearray, memoryview, npt.NDArray[Any]], *, strict: bool = False,
               colors: bool = True, form: Optional[Form] = None, threads: int = 0) -> Mesh:
    """Reads an STL held in memory, as `read` reads a file.

    Parameters
    ----------
    data : bytes-like
        Any object of the buffer protocol, contiguous.
    strict, colors, form, threads
        As for `read`.

    Returns
    -------
    Mesh
        Its ``path`` is None, and `Mesh.check` gives no lines, since there is no file to find
        them in.

    Raises
    ------
    ReadContentError
        As for `read`.
    """
    _check_form(form, allow_none=True)
    view = memoryview(data.data if isinstance(data, np.ndarray) else data)
    document = _zevastl.read_memory(view.cast("B"), strict=_flag("strict", strict), colors=_flag("colors", colors),
                                    threads=_threads(threads))
    return _mesh(document, None, form)


def _as_facets(name: str, value: npt.ArrayLike, tail: Tuple[int, ...], n: Optional[int] = None) -> npt.NDArray[Any]:
    a = np.asarray(value)
    if a.dtype.kind not in "fiu":
        raise TypeError(f"{name} must hold real numbers, not {a.dtype}")
    size = int(np.prod(tail))
    if a.ndim == 2 and a.shape[1] == size and tail != (size,):
        a = a.reshape((-1,) + tail)
    if a.shape[1:] != tail or a.ndim != len(tail) + 1:
        raise ValueError(f"{name} must have the shape (n, {', '.join(map(str, tail))}), not {a.shape}")
    if n is not None and len(a) != n:
        raise ValueError(f"{name} holds {len(a)} facets, vectors {n}")
    return a


def _beyond_float(name: str, index: Tuple[int, ...], value: float) -> ValueError:
    return ValueError(f"{name}[{', '.join(map(str, index))}] = {value!r} is beyond the range of a float, which "
                      "the binary form and float text hold")


def _narrowed(name: str, a: npt.NDArray[Any]) -> npt.NDArray[Any]:
    """a as the floats the file will hold; a value beyond their range is refused rather than
    written as an infinity. Arrays whose values all fit a float are taken as they are."""
    if a.dtype.kind != "f" or a.dtype.itemsize <= _FILE_FLOAT.itemsize:
        return a
    with np.errstate(over="ignore"):
        narrowed = a.astype(_FILE_FLOAT)
    overflowed = np.isinf(narrowed)
    if overflowed.any():
        overflowed &= np.isfinite(a)
        if overflowed.any():
            at = tuple(int(i) for i in np.unravel_index(int(np.argmax(overflowed)), a.shape))
            raise _beyond_float(name, at, float(a[at]))
    # The native side takes these floats without a copy of its own.
    return narrowed


def _records_beneath(vectors: object, normals: object, n: int) -> Optional[npt.NDArray[np.uint8]]:
    """The bytes of the DTYPE records that vectors and normals are the fields of (as
    Mesh.data["vectors"] and Mesh.data["normals"] are), as a uint8 array over them; None when
    they are not both fields of one contiguous array of records."""
    if not (isinstance(vectors, np.ndarray) and isinstance(normals, np.ndarray)) or n == 0:
        return None
    if vectors.dtype != _FILE_FLOAT or normals.dtype != _FILE_FLOAT:
        return None
    record, value = DTYPE.itemsize, _FILE_FLOAT.itemsize
    if vectors.shape != (n, 3, 3) or vectors.strides != (record, 3 * value, value) or \
            normals.strides != (record, value):
        return None
    base = vectors.base
    if not isinstance(base, np.ndarray) or base is not normals.base or not base.flags.c_contiguous:
        return None
    start = normals.__array_interface__["data"][0] - _NORMALS_AT
    if vectors.__array_interface__["data"][0] != start + _VECTORS_AT:
        return None
    offset = start - base.__array_interface__["data"][0]
    if offset < 0 or offset + record * n > base.nbytes:
        return None
    return np.ndarray((record * n,), np.uint8, buffer=base, offset=offset)


def _color_tuple(value: Sequence[int]) -> Color:
    what = f"a colour is (r, g, b) or (r, g, b, a) of 0 to 255, not {value!r}"
    # A text is a sequence too, of characters that int() may or may not take.
    if isinstance(value, (str, bytes, bytearray)):
        raise TypeError(what)
    try:
        c = tuple(int(v) for v in value)
    except (TypeError, ValueError):
        raise TypeError(what) from None
    if len(c) == 3:
        c += (255,)
    if len(c) != 4 or any(v < 0 or v > 255 for v in c):
        raise ValueError(what)
    return (c[0], c[1], c[2], c[3])


def _solid_name(name: object) -> str:
    """The name of a solid as the native side takes it: text, whose surrogate escapes stand for
    the bytes they came from (as Mesh.solids gives them); bytes are the name's own bytes."""
    if name is None:
        return ""
    if isinstance(name, (bytes, bytearray)):
        return bytes(name).decode("utf-8", "surrogateescape")
    return str(name)


def _check_solids(solids: Sequence[SolidRange], n: int) -> List[Solid]:
    out: List[Solid] = []
    at = 0
    for solid in solids:
        try:
            # A text of three characters would unpack as one.
            if isinstance(solid, (str, bytes, bytearray)):
                raise TypeError
            name, start, stop = solid
            start, stop = int(start), int(stop)
        except (TypeError, ValueError):
            raise TypeError(f"a solid is a (name, start, stop) tuple of a text and two facet indices, "
                            f"not {solid!r}") from None
        if start != at or stop < start:
            raise ValueError("solids must cover the facets in order, each (name, start, stop) "
                             f"starting where the one before stopped: {solid!r}")
        out.append((_solid_name(name), start, stop))
        at = stop
    if at != n:
        raise ValueError(f"the solids cover {at} facets of {n}")
    return out


_COLOR_NUMBERS = {name: number for number, name in _COLOR_FORMATS.items()}


def _from_records(records: Union[bytes, npt.NDArray[Any]], like: Mesh, solids: List[Solid]) -> Mesh:
    """A Mesh over a buffer of its own holding records, with like's form, header and colours."""
    data = np.frombuffer(records, dtype=DTYPE) if isinstance(records, bytes) else records
    document = _zevastl.read_memory(bytes(80) + np.uint32(len(data)).tobytes() + data.tobytes())
    mesh = _mesh(document, None, "binary")
    mesh.form = like.form
    mesh.header = like.header
    mesh.color_format = like.color_format
    mesh.default_color = like.default_color
    mesh.solids = solids
    return mesh


def split(mesh: Mesh) -> List[Mesh]:
    """The parts of a mesh, as ``zevastl split`` writes them: one Mesh for each set of facets
    joined by shared edges (vertices equal as floats, -0 equal to 0; a facet that shares no edge
    is a part alone), the largest first, parts of as many facets in the order of their first
    facets.

    Each Mesh has a buffer of its own (``mesh`` is unchanged) with its facets in their order and
    their attribute words, ``mesh``'s form, header and colour convention, and for a text mesh the
    solids its facets came from, by name. The interpreter lock is released while the parts are
    found and gathered.
    """
    if not isinstance(mesh, Mesh):
        raise TypeError(f"split takes a zevastl.Mesh, not {type(mesh).__name__}")
    records, sizes, source = mesh._document.parts()
    data = np.frombuffer(records, dtype=DTYPE)
    solid_of = None
    if mesh.form == "text" and mesh.solids:
        solid_of = np.zeros(len(mesh), dtype=np.int64)
        for index, (_, start, stop) in enumerate(mesh.solids):
            solid_of[start:stop] = index
    out: List[Mesh] = []
    at = 0
    for size in sizes:
        part = data[at:at + size]
        solids: List[Solid] = [("", 0, size)]
        if solid_of is not None:
            groups = solid_of[source[at:at + size]]
            starts = [0] + [int(i) + 1 for i in np.flatnonzero(np.diff(groups))]
            stops = starts[1:] + [size]
            solids = [(mesh.solids[int(groups[b])][0], b, e) for b, e in zip(starts, stops)]
        out.append(_from_records(part, mesh, solids))
        at += size
    return out


def merge(meshes: Sequence[Mesh]) -> Mesh:
    """The meshes as one, as ``zevastl merge`` writes them: every mesh's facets in their order, one
    mesh after another, in a buffer of its own, in the first mesh's form.

    A text result keeps each mesh's solids by name (a binary mesh is one unnamed solid). A binary
    result has each facet's colour in the "rgb" convention whatever its mesh's: its own colour,
    else its mesh's default colour where that is not the result's (the first mesh's that has
    one); ``color_format`` is "none" and the words 0 when no mesh carries a colour. The interpreter
    lock is released while the records are put together.
    """
    meshes = list(meshes)
    if not meshes:
        raise ValueError("merge needs at least one mesh")
    for m in meshes:
        if not isinstance(m, Mesh):
            raise TypeError(f"merge takes zevastl.Mesh objects, not {type(m).__name__}")
    text = meshes[0].form == "text"
    sources = [(np.ascontiguousarray(m.data), m.form == "binary", _COLOR_NUMBERS.get(m.color_format, 2),
                m.default_color if m.form == "binary" else None) for m in meshes]
    records, default_color, colored = _zevastl.merge_records(sources, not text)
    solids: List[Solid] = []
    at = 0
    for m in meshes:
        for name, start, stop in (m.solids if m.solids or not len(m) else [("", 0, len(m))]):
            solids.append((name, at + start, at + stop))
        at += len(m)
    merged = _from_records(records, meshes[0], solids if text else [("", 0, at)])
    merged.header = None if text else bytes(80)
    merged.color_format = "none" if text or not colored else "rgb"
    merged.default_color = None if default_color is None else tuple(int(c) for c in default_color)  # type: ignore[assignment]
    return merged


def write(path: StrOrBytesPath, vectors: npt.ArrayLike, *, normals: Optional[npt.ArrayLike] = None,
          colors: Optional[npt.ArrayLike] = None, has_color: Optional[npt.ArrayLike] = None,
          default_color: Optional[Sequence[int]] = None, form: Form = "binary",
          solids: Optional[Sequence[SolidRange]] = None, precision: Precision = "double",
          durable: bool = True, threads: int = 0) -> None:
    """Writes facets to an STL file through the writing document: the file is replaced whole or
    not at all.

    Parameters
    ----------
    path : str, bytes or os.PathLike
    vectors : array_like
        (n, 3, 3) (or (n, 9)) of any real dtype: the three vertices of each facet.
    normals : array_like, optional
        (n, 3); by default the unit normals of the winding v1 -> v2 -> v3.
    colors : array_like, optional
        (n, 4) or (n, 3) uint8, binary only. When a facet has a colour or there is a default
        colour, the header carries "COLOR=" and facets without a colour get the word 0x8000 (the
        object's colour); without any colour the header has no "COLOR=" and every word is 0,
        which every reader takes as "no colour".
    has_color : array_like, optional
        (n,) bool: the facets that have a colour (default: all).
    default_color : (r, g, b[, a]), optional
        The header's "COLOR=", binary only.
    form : {"binary", "text"}
        OMX_SAVE_MODE, when set, decides, as for every host; a RuntimeWarning then says so.
    solids : list of (name, start, stop), optional
        Named text solids covering the facets in order; a name is text (as `Mesh.solids` gives
        it: its surrogate escapes stand for the bytes they came from) or the name's own bytes.
    precision : {"double", "float"}
        Text numbers in the shortest form that reads back to the same double, or float.
    durable : bool
        True or False. Flush the new file to the disk before it replaces the old one (and the
        folder after),
        so that a crash leaves one or the other. False skips the flushes: other programs still
        see the old file or the new one, never a part, but a crash of the system soon after the
        save may leave the new file's bytes unwritten.
    threads : int
        The threads the save may use: 0 (the default) one per core, 1 the sequential save. The
        file's bytes are the same for every count.

    Raises
    ------
    WriteOSError
        The file cannot be written (also an OSError; ``errno`` is the system's reason, EIO
        where the save gave none).
    WriteContentError
        The facets do not fit the form (also a ValueError).
    ValueError, TypeError
        Before the file is touched: arrays of the wrong shape or type, a value beyond the range
        of a float where the file holds floats (binary, or float text: the message names its
        index), a path with a null byte, a flag that is not a bool, a colour or a solid that is
        not one, threads that is not an int of 0 or more.

    Notes
    -----
    vectors and normals that are the fields of one contiguous array of `DTYPE` records (a
    Mesh's or numpy-stl's data, ``records["vectors"]`` and ``records["normals"]``) are written
    from where they lie, without a copy (binary: when no colours are asked for and every "attr"
    word is 0, so that the bytes are those the arrays would give anyway). The interpreter lock
    is released during the save, and the records must not be changed by another thread until it
    returns.
    """
    _write(path, vectors, normals=normals, colors=colors, has_color=has_color, default_color=default_color,
           form=form, solids=solids, precision=precision, exact_colors=False, durable=durable, threads=threads)


def _write(path: StrOrBytesPath, vectors: npt.ArrayLike, *, normals: Optional[npt.ArrayLike],
           colors: Optional[npt.ArrayLike], has_color: Optional[npt.ArrayLike],
           default_color: Optional[Sequence[int]], form: str,
           solids: Optional[Sequence[SolidRange]], precision: str, exact_colors: bool,
           durable: bool, threads: int) -> None:
    raw, shown = _fspath(path)
    _check_form(form, allow_none=False)
    if precision not in ("double", "float"):
        raise ValueError(f'precision is "double" or "float", not {precision!r}')
    durable = _flag("durable", durable)
    threads = _threads(threads)
    text = form == "text"
    v = _as_facets("vectors", vectors, (3, 3))
    n = len(v)
    n_array = None if normals is None else _as_facets("normals", normals, (3,), n)
    if not text or precision == "float":
        v = _narrowed("vectors", v)
        n_array = None if n_array is None else _narrowed("normals", n_array)
    # Fields of records that already hold the file's bytes are written where they lie.
    records = None
    if n_array is not None and (not text or precision == "float"):
        records = _records_beneath(v, n_array, n)
    c_array = None
    if colors is not None:
        c = np.asarray(colors)
        if c.ndim != 2 or c.shape[1] not in (3, 4) or len(c) != n:
            raise ValueError(f"colors must have the shape ({n}, 4) or ({n}, 3), not {c.shape}")
        if c.dtype != np.uint8:
            if c.dtype.kind not in "iu" or (c.size and (c.min() < 0 or c.max() > 255)):
                raise ValueError("colors must be uint8, or integers of 0 to 255")
            c = c.astype(np.uint8)
        if c.shape[1] == 3:
            c = np.concatenate([c, np.full((n, 1), 255, np.uint8)], axis=1)
        c_array = c
    has_array = None
    if has_color is not None:
        if c_array is None:
            raise ValueError("has_color needs colors")
        has_array = np.asarray(has_color, dtype=bool)
        if has_array.shape != (n,):
            raise ValueError(f"has_color must have the shape ({n},), not {has_array.shape}")
    default = None if default_color is None else _color_tuple(default_color)
    if text and (c_array is not None or default is not None):
        raise _errors.WriteContentError("the text form holds no colours", path=shown)
    named = None if solids is None else _check_solids(solids, n)
    if not text and n > _MAX_BINARY_FACETS:
        raise _errors.WriteContentError(f"a binary file holds at most {_MAX_BINARY_FACETS} facets, not {n}",
                                        path=shown)
    outcome = _zevastl.write(raw, v, normals=n_array, colors=c_array, has_color=has_array, default_color=default,
                             text=text, float_text=precision == "float", solids=named, exact_colors=exact_colors,
                             durable=durable, records=records, threads=threads)
    beyond = outcome.get("beyond_float")
    if beyond is not None:
        # Doubles asked for text, which OMX_SAVE_MODE made binary.
        field, facet, component, value = beyond
        index = (facet, component // 3, component % 3) if field == "vectors" else (facet, component)
        raise _beyond_float(field, index, value)
    events, positions = _errors._events(outcome["events"])
    if outcome["errno"]:
        raise _errors.os_error(_errors.WriteOSError, outcome["errno"], shown, events, positions)
    if not outcome["ok"]:
        raise _errors.WriteOSError("the file could not be written", path=shown, events=events,
                                   errno=_errors.EIO, positions=positions)
    if outcome["text"] != text:
        _warnings.warn(f"OMX_SAVE_MODE made {shown} {'text' if outcome['text'] else 'binary'}, not {form}",
                       RuntimeWarning, stacklevel=3)
