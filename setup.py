"""Builds the compiled half of the marvolen package with the project's own CMake build.

Only the module and the libraries below it are built (no desktop, pictures, tests or benchmarks),
for the interpreter that runs this build, and nothing is downloaded.
"""

import os
import pathlib
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DMARVOLEN_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}", "-DMARVOLEN_APP=OFF",
             "-DMARVOLEN_PICTURES=OFF", "-DMARVOLEN_TESTS=OFF", "-DMARVOLEN_BENCH=OFF"],
            check=True,
        )
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "--target", "_marvolen", "-j", jobs], check=True)
        built = next((build / "python" / "marvolen").glob("_marvolen*.so"))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


# setuptools' own folders stay out of the CMake build folders and the sources.
WORK = "build-wheel"
os.makedirs(WORK, exist_ok=True)
setup(
    ext_modules=[Extension("marvolen._marvolen", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": WORK}, "egg_info": {"egg_base": WORK}},
)
