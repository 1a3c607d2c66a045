"""STL files as numpy arrays, read and written by the ZEVASTL plug-in.

    import zevastl
    mesh = zevastl.read("part.stl")          # text or binary, colours, named solids
    mesh = zevastl.read(open("part.stl", "rb"), form="binary")   # a file object; insist on a form
    mesh.vectors                             # (n, 3, 3) float32, a view of the read's buffer
    zevastl.write("out.stl", mesh.vectors)   # binary; form="text" for text

zevastl.dask.map_files runs info, check or a function of your own over many files with Dask.
"""

from ._errors import (Error, ReadContentError, ReadError, ReadOSError, WriteContentError, WriteError,
                      WriteOSError)
from ._mesh import DTYPE, MassProperties, Mesh, merge, read, read_bytes, split, write

__version__ = "0.1.0"

__all__ = [
    "DTYPE", "MassProperties", "Mesh", "merge", "read", "read_bytes", "split", "write",
    "Error", "ReadError", "WriteError", "ReadOSError", "ReadContentError", "WriteOSError", "WriteContentError",
]

for _cls in (Error, ReadError, WriteError, ReadOSError, ReadContentError, WriteOSError, WriteContentError, Mesh,
             MassProperties):
    _cls.__module__ = __name__
del _cls
