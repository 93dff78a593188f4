"""The extension for pip: CMake builds the module target of the source tree
(the library, the program layer and _moddet, the library bundled beside it),
so that the installed module is the one `cmake --preset python` builds.

    python3 -m pip install --no-build-isolation ./python
    python3 -m build --no-isolation python    # dist/: an sdist and a wheel

The sdist carries the C++ sources it needs under _source/; the wheel carries
libmoddet.so.<major> beside the extension.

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
from setuptools.command.sdist import sdist

HERE = pathlib.Path(__file__).resolve().parent
# In an sdist the sources are beside this file, in the source tree above it.
ROOT = HERE / "_source" if (HERE / "_source").is_dir() else HERE.parent

# What CMake reads to build the module: the project without its tests.
SOURCES = ["CMakeLists.txt", "LICENSE", "README.md", "cmake", "include", "src", "tools", "share",
           "python/CMakeLists.txt", "python/src", "python/moddet"]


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


class SourceDist(sdist):
    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        skip = shutil.ignore_patterns("__pycache__", "*.pyc", "*.so")
        for name in SOURCES:
            source, target = ROOT / name, pathlib.Path(base_dir) / "_source" / name
            target.parent.mkdir(parents=True, exist_ok=True)
            if source.is_dir():
                shutil.copytree(source, target, ignore=skip)
            else:
                shutil.copyfile(source, target)


setup(
    version=version(),
    ext_modules=[Extension("moddet._moddet", sources=[])],
    cmdclass={"build_ext": CMakeBuild, "sdist": SourceDist},
    zip_safe=False,
)
