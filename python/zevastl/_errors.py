"""The errors of reads and writes, with the events the plug-in fired and where they point."""

from __future__ import annotations

import errno as _errno
import os
from typing import Iterable, List, Optional, Sequence, Tuple, Type, TypedDict, TypeVar, Union

from . import _zevastl

__all__ = [
    "Error", "ReadError", "WriteError",
    "ReadOSError", "ReadContentError", "WriteOSError", "WriteContentError",
    "Event", "Position", "LinePosition", "RecordPosition",
    "event_texts",
]

_KINDS = ("message", "warning", "error")

Event = Tuple[str, str]
"""An event of the plug-in: (kind, text), kind "message", "warning" or "error"."""


class LinePosition(TypedDict):
    """A place in a text file that an event names: its line and, when the event says, column."""

    line: int
    column: Optional[int]
    text: str


class RecordPosition(TypedDict):
    """A place in a binary file that an event names: its record and byte, each when the event
    says."""

    record: Optional[int]
    byte: Optional[int]
    text: str


Position = Union[LinePosition, RecordPosition]

# (line, column, record, byte) as the native module gives the place an event was fired with, or
# None.
_Where = Optional[Tuple[Optional[int], Optional[int], Optional[int], Optional[int]]]


def _position(text: str, where: _Where) -> Optional[Position]:
    """The dict of an event's place, from the numbers the plug-in fired it with; None for none.
    A place with a line is in a text file, whatever else it holds."""
    if where is None:
        return None
    line, column, record, byte = where
    text = text.rstrip("\r\n")
    if line is not None:
        return LinePosition(line=line, column=column, text=text)
    return RecordPosition(record=record, byte=byte, text=text)


def _events(raw: Iterable[Tuple[int, str, _Where]]) -> Tuple[List[Event], List[Position]]:
    """The (kind, text) events and the places they name, from the native side's (kind number,
    text, place) triples."""
    events: List[Event] = []
    positions: List[Position] = []
    for kind, text, where in raw:
        events.append((_KINDS[kind] if 0 <= kind < len(_KINDS) else str(kind), text))
        position = _position(text, where)
        if position is not None:
            positions.append(position)
    return events, positions


def event_texts(events: Iterable[Event]) -> List[str]:
    """The texts of events, each without its line end.

    Parameters
    ----------
    events : iterable of (kind, text)
        Events as errors and meshes hold them.

    Returns
    -------
    list of str
    """
    return [t.rstrip("\r\n") for _, t in events]


class Error(Exception):
    """A read or a write that failed.

    Parameters
    ----------
    message : str
        What failed, without the path.
    path : str, optional
        The file read or written; None for data read from memory.
    events : iterable of (kind, text)
        The plug-in's events, kind "message", "warning" or "error".
    errno : int, optional
        The system's error number, for the errors that are also OSError.
    positions : list of dict, optional
        The places the events name (see `positions`), as the read or write that failed captured
        them with the events; none when not given.

    Attributes
    ----------
    message : str
    path : str or None
    events : list of (kind, text)
    positions : list of dict
        ``{"line", "column", "text"}`` for a text file, ``{"record", "byte", "text"}`` for a
        binary one, one per event that names a place, with the numbers the native side captured
        with the event.
    """

    path: Optional[str]
    events: List[Event]
    positions: List[Position]
    message: str

    def __init__(self, message: str, *, path: Optional[str] = None, events: Iterable[Event] = (),
                 errno: Optional[int] = None, positions: Optional[Sequence[Position]] = None) -> None:
        self.path = path
        self.events = list(events)
        self.positions = [] if positions is None else list(positions)
        if isinstance(self, OSError) and errno is not None:
            OSError.__init__(self, errno, message, path)
        else:
            Exception.__init__(self, message)
        self.message = message

    @property
    def texts(self) -> List[str]:
        """The texts of `events`, each without its line end."""
        return event_texts(self.events)

    def __str__(self) -> str:
        where = "" if self.path is None else f"{self.path}: "
        detail = "; ".join(self.texts)
        if detail and detail not in self.message:
            return f"{where}{self.message} ({detail})"
        return f"{where}{self.message}"

    def __reduce__(self) -> Tuple[object, ...]:
        # Errors travel between processes (Dask workers): rebuilt from what they carry.
        return (_rebuild, (type(self), self.message, self.path, self.events,
                           getattr(self, "errno", None), self.positions))


_E = TypeVar("_E", bound=Error)


def _rebuild(cls: Type[_E], message: str, path: Optional[str], events: List[Event], errno: Optional[int],
             positions: List[Position]) -> _E:
    return cls(message, path=path, events=events, errno=errno, positions=positions)


class ReadError(Error):
    """A file that could not be read.

    Raised as `ReadOSError` (also an OSError) when the file could not be opened, as
    `ReadContentError` (also a ValueError) when its content is not a readable STL file, or not
    of the form the read insisted on.
    """


class WriteError(Error):
    """A file that could not be written.

    Raised as `WriteOSError` (also an OSError) when the target cannot be written, as
    `WriteContentError` (also a ValueError) when the facets cannot be held by the form asked
    for.
    """


class ReadOSError(ReadError, OSError):
    """A file that could not be opened for reading; ``errno`` and ``filename`` say why and which."""


class ReadContentError(ReadError, ValueError):
    """A file whose content is not a readable STL file, or not of the form asked for."""


class WriteOSError(WriteError, OSError):
    """A target that could not be written; ``errno`` and ``filename`` say why and which."""


class WriteContentError(WriteError, ValueError):
    """Facets that the form asked for cannot hold."""


def os_error(cls: Type[_E], number: int, path: Optional[str], events: Iterable[Event] = (),
             positions: Optional[Sequence[Position]] = None) -> _E:
    """An error of cls for the system's error number, with its message."""
    return cls(os.strerror(number), path=path, events=events, errno=number, positions=positions)


EIO = _errno.EIO
