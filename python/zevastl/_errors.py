"""The errors of reads and writes, with the events the plug-in fired and where they point."""

import errno as _errno
import os
import re

__all__ = [
    "Error", "ReadError", "WriteError",
    "ReadOSError", "ReadContentError", "WriteOSError", "WriteContentError",
    "event_texts", "event_positions",
]

_KINDS = ("message", "warning", "error")

# "Line 12, column 5: ...", "Line 12: ...", "... at line 12; ...", "record 7, byte 434".
_LINE = re.compile(r"\b[Ll]ine (\d+)(?:, column (\d+))?")
_RECORD = re.compile(r"\b[Rr]ecord (\d+)(?:, byte (\d+))?")
_BYTE = re.compile(r"\b[Bb]yte (\d+)")


def _events(raw):
    """(kind, text) pairs from the native side's (kind number, text) pairs."""
    return [(_KINDS[k] if 0 <= k < len(_KINDS) else str(k), t) for k, t in raw]


def event_texts(events):
    """The texts of (kind, text) events, each without its line end."""
    return [t.rstrip("\r\n") for _, t in events]


def event_positions(events):
    """Where the events say a problem is: a dict per event that names a place, with "line" and
    "column" (text files) or "record" and "byte" (binary files), None where not said, and "text"."""
    found = []
    for _, text in events:
        text = text.rstrip("\r\n")
        m = _LINE.search(text)
        if m:
            found.append({"line": int(m.group(1)),
                          "column": int(m.group(2)) if m.group(2) else None, "text": text})
            continue
        m = _RECORD.search(text)
        b = _BYTE.search(text)
        if m or b:
            found.append({"record": int(m.group(1)) if m else None,
                          "byte": int(m.group(2)) if m and m.group(2) else (int(b.group(1)) if b else None),
                          "text": text})
    return found


class Error(Exception):
    """A read or a write that failed. `path` names the file, `events` holds the plug-in's events
    as (kind, text) pairs, kind "message", "warning" or "error"; `texts` their texts and
    `positions` the places they name (see event_positions)."""

    def __init__(self, message, *, path=None, events=(), errno=None):
        self.path = path
        self.events = list(events)
        if isinstance(self, OSError) and errno is not None:
            OSError.__init__(self, errno, message, path)
        else:
            Exception.__init__(self, message)
        self.message = message

    @property
    def texts(self):
        return event_texts(self.events)

    @property
    def positions(self):
        return event_positions(self.events)

    def __str__(self):
        where = "" if self.path is None else f"{self.path}: "
        detail = "; ".join(self.texts)
        if detail and detail not in self.message:
            return f"{where}{self.message} ({detail})"
        return f"{where}{self.message}"

    def __reduce__(self):
        # Errors travel between processes (Dask workers): rebuilt from what they carry.
        return (_rebuild, (type(self), self.message, self.path, self.events,
                           getattr(self, "errno", None)))


def _rebuild(cls, message, path, events, errno):
    return cls(message, path=path, events=events, errno=errno)


class ReadError(Error):
    """A file that could not be read. Raised as ReadOSError (also an OSError) when the file
    could not be opened, as ReadContentError (also a ValueError) when its content is not a
    readable STL file."""


class WriteError(Error):
    """A file that could not be written. Raised as WriteOSError (also an OSError) when the
    target cannot be written, as WriteContentError (also a ValueError) when the facets cannot be
    held by the form asked for."""


class ReadOSError(ReadError, OSError):
    pass


class ReadContentError(ReadError, ValueError):
    pass


class WriteOSError(WriteError, OSError):
    pass


class WriteContentError(WriteError, ValueError):
    pass


def os_error(cls, number, path, events=()):
    return cls(os.strerror(number), path=path, events=events, errno=number)


EIO = _errno.EIO
