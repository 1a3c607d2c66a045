#!/usr/bin/env python3
"""Where the time of one operation of this library goes: a perf profile of the comparison's driver,
counting only the samples taken inside the timed operation (not start-up, not freeing).

    bench/compare/profile.py read-bodies FILE.stl
    bench/compare/profile.py write-text BINARY.stl OUT.stl --build-dir build-prof

The driver should come from a build with frame pointers, so that perf can walk the stacks:
    cmake -S . -B build-prof -DCMAKE_BUILD_TYPE=Release -DZEVASTL_BUILD_TESTS=OFF \\
          -DCMAKE_CXX_FLAGS="-g -fno-omit-frame-pointer"
    cmake --build build-prof --target zevastl_compare_driver

Prints the functions by their own share of the operation's samples (self) and by the share of
samples they are on the stack for (inclusive). Needs perf (Debian: linux-perf). Python 3 stdlib.
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

# The document operation each driver operation times; a sample counts when one of these is on
# its stack.
ROOTS = {
    "read-bodies": ["ZEVASTLDocument::GetAllSolidBodies"],
    "read-buffer": ["ZEVASTLDocument::GetFacetBuffer"],
    "write-binary-facets": ["ZEVASTLDocument::DoSave"],
    "write-binary-buffer": ["ZEVASTLDocument::DoSave"],
    "write-text": ["ZEVASTLDocument::DoSave"],
    "detect": ["ZEVASTLFmtRdr::DetermineFileType", "ZEVASTLFmtRdr::ZEVASTLFmtRdr", "ZEVAFile::ZEVAFile",
               "ZEVAFile::~ZEVAFile", "ZEVASTLFmtRdr::~ZEVASTLFmtRdr"],
}

FRAME = re.compile(r"^\s+[0-9a-f]+\s+(.*?)\s+\((.*)\)\s*$")


def short(symbol):
    symbol = re.sub(r"\+0x[0-9a-f]+$", "", symbol)
    return symbol[:110]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("op", choices=sorted(ROOTS))
    parser.add_argument("arguments", nargs="+", help="the driver's arguments after the operation")
    parser.add_argument("--build-dir", default=os.path.join(REPO, "build-prof"))
    parser.add_argument("--cpu", type=int, default=None, help="core to pin the run to")
    parser.add_argument("--frequency", type=int, default=20000, help="samples a second (20000)")
    parser.add_argument("--top", type=int, default=25)
    parser.add_argument("--repeat", type=int, default=1,
                        help="run the driver this many times in one profile, for operations too short for one")
    args = parser.parse_args()

    driver = os.path.join(args.build_dir, "bin", "zevastl_compare_driver")
    with tempfile.TemporaryDirectory(prefix="zevastl-profile-") as folder:
        data = os.path.join(folder, "perf.data")
        command = [driver, args.op] + args.arguments
        if args.repeat > 1:
            loop = " ".join("'%s'" % c.replace("'", "'\\''") for c in command)
            command = ["/bin/sh", "-c", "i=0; while [ $i -lt %d ]; do %s >/dev/null; i=$((i+1)); done" % (args.repeat, loop)]
        if args.cpu is not None:
            command = ["taskset", "-c", str(args.cpu)] + command
        env = dict(os.environ)
        env.pop("OMX_SAVE_MODE", None)
        subprocess.run(["perf", "record", "-q", "-F", str(args.frequency), "-g", "-o", data, "--"] + command,
                       check=True, env=env)
        script = subprocess.run(["perf", "script", "-i", data, "-F", "comm,ip,sym,dso"], capture_output=True,
                                text=True, check=True).stdout

    roots = ROOTS[args.op]
    total = 0
    inside = 0
    self_count = collections.Counter()
    inclusive = collections.Counter()
    for block in script.split("\n\n"):
        frames = []
        for line in block.splitlines():
            match = FRAME.match(line)
            if match:
                frames.append((short(match.group(1)), os.path.basename(match.group(2))))
        if not frames:
            continue
        total += 1
        if not any(any(symbol.startswith(root) for root in roots) for symbol, _ in frames):
            continue
        inside += 1
        leaf, dso = frames[0]
        self_count["%s  [%s]" % (leaf, dso)] += 1
        for symbol in {s for s, _ in frames}:
            inclusive[symbol] += 1

    if not inside:
        sys.exit("no sample inside the operation (%d in all): is the driver built with frame pointers?" % total)
    print("%d samples, %d inside the operation (%s)" % (total, inside, " or ".join(roots)))
    print("\nself, share of the operation:")
    for name, count in self_count.most_common(args.top):
        print("  %5.1f%%  %s" % (100.0 * count / inside, name))
    print("\ninclusive, share of the operation:")
    for name, count in inclusive.most_common(args.top):
        print("  %5.1f%%  %s" % (100.0 * count / inside, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
