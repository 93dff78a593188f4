"""The extension for pip: CMake builds the module target of the source tree
(the library, the program layer and _moddet, the library bundled beside it),
so that the installed module is the one `cmake --preset python` builds.

    python3 -m pip install --no-build-isolation ./python

Needs CMake, a C++20 compiler, GMP, the interpreter's headers and pybind11
(Debian: python3-dev, python3-pybind11). CMAKE_BUILD_PARALLEL_LEVEL sets
the build's jobs; CMAKE_GENERATOR its generator (default Ninja when found).
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent.parent


def version():
    header = (ROOT / "include" / "moddet.h").read_text()
    return ".".join(
        re.search(rf"#define MODDET_VERSION_{part} (\d+)", header).group(1)
        for part in ("MAJOR", "MINOR", "PATCH")
    )


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DMODDET_BUILD_TESTS=OFF",
            "-DMODDET_BUILD_PYTHON=ON",
            "-DMODDET_PYTHON_BUNDLE=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        jobs = [] if "CMAKE_BUILD_PARALLEL_LEVEL" in os.environ else ["--parallel"]
        subprocess.run(["cmake", "--build", str(build), "--target", "moddet_python", *jobs], check=True)

        # The extension, and the library under its SONAME, which the
        # extension's run path ($ORIGIN) finds beside it.
        built = list((build / "python" / "moddet").glob("_moddet*.so"))
        libs = [p for p in build.glob("libmoddet.so.*.*.*") if not p.is_symlink()]
        if len(built) != 1 or len(libs) != 1:
            raise RuntimeError(f"expected one module and one library in {build}: {built} {libs}")
        major = libs[0].name.split(".")[2]
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)
        shutil.copyfile(libs[0], target.parent / f"libmoddet.so.{major}")


setup(
    version=version(),
    ext_modules=[Extension("moddet._moddet", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
