"""The comparison's driver for numpy-stl: Mesh.from_file, and Mesh.save in binary or text form.

Normals are taken from the file and written as they are (calculate_normals=False on reading,
update_normals=False on writing), as every other library here does: recomputing them is work
that is no part of reading or writing a file. With --default-normals the driver keeps numpy-stl's
defaults instead, which recompute the normals on reading and again on writing.

Run with the Python that carries the Debian package python3-stl (/usr/bin/python3). Reports as the
C++ drivers do: the operation's time on a monotonic clock and the peak memory above the baseline.
"""
import json
import sys
import time


def _status_kib(key):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key):
                return int(line.split()[1])
    return 0


class Measurement:
    def start(self):
        # Writing 5 to clear_refs sets the peak back to what the process holds now.
        try:
            with open("/proc/self/clear_refs", "w") as refs:
                refs.write("5")
            self.reset = True
        except OSError:
            self.reset = False
        self.rss = _status_kib("VmRSS:")
        self.hwm = _status_kib("VmHWM:")
        self.t0 = time.perf_counter()

    def stop(self):
        self.t1 = time.perf_counter()
        self.hwm_after = _status_kib("VmHWM:")

    def report(self, facets):
        base = self.rss if self.reset else self.hwm
        print("RESULT " + json.dumps({"seconds": self.t1 - self.t0, "facets": int(facets),
                                      "peak_above_base_kib": self.hwm_after - base,
                                      "peak_reset": self.reset}), flush=True)


def main(argv):
    from stl import mesh, Mode  # imported before any measurement: start-up is not the read

    default_normals = "--default-normals" in argv
    argv = [a for a in argv if a != "--default-normals"]
    normals = {"calculate_normals": True} if default_normals else {"calculate_normals": False}
    update = {} if default_normals else {"update_normals": False}
    op = argv[1] if len(argv) > 2 else ""
    m = Measurement()
    if op == "read":
        m.start()
        data = mesh.Mesh.from_file(argv[2], **normals)
        m.stop()
        m.report(len(data.vectors))
        return 0
    if op in ("write-binary", "write-text") and len(argv) > 3:
        data = mesh.Mesh.from_file(argv[2], **normals)
        m.start()
        data.save(argv[3], mode=Mode.BINARY if op == "write-binary" else Mode.ASCII, **update)
        m.stop()
        m.report(len(data.vectors))
        return 0
    sys.stderr.write("usage: numpystl_driver.py [--default-normals] read INPUT | write-binary|write-text BINARY-INPUT OUTPUT\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
