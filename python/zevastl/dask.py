"""Many STL files on Dask: each file read on the worker that processes it."""
