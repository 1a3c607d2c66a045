"""Builds the native module with the repository's CMake build, and bundles the plug-in and the
framework libraries beside it: `pip install --no-build-isolation ./python` works offline."""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
REPOSITORY = HERE.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (REPOSITORY / "CMakeLists.txt").is_file():
            raise RuntimeError(f"the package is built from its repository: no CMakeLists.txt in {REPOSITORY}")
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(4, os.cpu_count() or 1)))
        subprocess.run(["cmake", "-S", str(REPOSITORY), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DZEVASTL_BUILD_TESTS=OFF", "-DZEVASTL_BUILD_BENCH=OFF", "-DZEVASTL_PYTHON_BUNDLE=ON",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "zevastl_python", "-j", jobs], check=True)
        built = build / "python" / "zevastl"
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        target.parent.mkdir(parents=True, exist_ok=True)
        module = next(built.glob("_zevastl*.so"))
        shutil.copyfile(module, target)
        # The module finds these beside itself ($ORIGIN); the plug-in loads its representation
        # libraries from its own folder, which the module does not use.
        for library in built.glob("lib*.so.*"):
            shutil.copyfile(library, target.parent / library.name)


setup(ext_modules=[Extension("zevastl._zevastl", sources=[])], cmdclass={"build_ext": CMakeBuild})
