"""`pip install --no-build-isolation ./python` from a copy of the source tree
into a fresh virtual environment, offline (--no-index), then the same calls
through the installed module and through the CMake-built one must give the
same results, and the installed one must load its own library. With
`wheel`, `python3 -m build --no-isolation` makes an sdist and from it a
wheel, whose contents are checked, and pip installs the wheel instead.

    pip_install_check.py <source dir> <work dir> <build tree's python dir> [wheel]
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import textwrap
import zipfile

source, work, build_python = sys.argv[1:4]
from_wheel = sys.argv[4:5] == ["wheel"]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)

# A clean copy, as a fresh clone has it: no build trees, no pip leftovers.
skip = shutil.ignore_patterns(".git", "build", "build-*", "*.egg-info", "__pycache__", "corpus-work")
tree = os.path.join(work, "src")
shutil.copytree(source, tree, ignore=skip, symlinks=True)

env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH", "PIP_INDEX_URL")}
env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
venv = os.path.join(work, "venv")
subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True, env=env)
python = os.path.join(venv, "bin", "python")


def built_packages():
    """The sdist and the wheel of the tree's python/, their contents checked; the wheel's path."""
    dist = os.path.join(work, "dist")
    subprocess.run([sys.executable, "-m", "build", "--no-isolation", "--outdir", dist, os.path.join(tree, "python")],
                   check=True, env=env, cwd=work)
    (sdist,), (wheel,) = glob.glob(os.path.join(dist, "*.tar.gz")), glob.glob(os.path.join(dist, "*.whl"))
    with tarfile.open(sdist) as t:
        names = {n.split("/", 1)[1] for n in t.getnames() if "/" in n}
    # The sources CMake reads, without the tests or a build tree.
    for need in ["setup.py", "pyproject.toml", "moddet/__init__.py", "_source/CMakeLists.txt",
                 "_source/include/moddet.h", "_source/python/src/module.cpp", "_source/tools/CMakeLists.txt"]:
        assert need in names, (need, sdist)
    assert not any(n.startswith(("_source/tests/", "_source/build")) or n.endswith(".so") for n in names), sdist
    with zipfile.ZipFile(wheel) as z:
        names = z.namelist()
        metadata = z.read(next(n for n in names if n.endswith(".dist-info/METADATA"))).decode()
    for pattern in [r"moddet/_moddet\.cpython-[^/]*\.so", r"moddet/libmoddet\.so\.\d+", r"moddet/_polynomial\.py",
                    r"moddet/py\.typed"]:
        assert any(re.fullmatch(pattern, n) for n in names), (pattern, names)
    assert not any(n.startswith("_source") for n in names), names
    summary = re.search(r'^description = "(.*)"$', open(os.path.join(tree, "python", "pyproject.toml")).read(), re.M)
    assert f"Summary: {summary.group(1)}" in metadata, metadata
    return wheel


target = built_packages() if from_wheel else os.path.join(tree, "python")
subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-cache-dir", target],
               check=True, env=env, cwd=work)

# The same calls through either module; results, error messages and where
# the module and its library come from, as JSON.
probe = textwrap.dedent(r'''
    import json, random, moddet
    r = random.Random(2024)
    out = {"version": moddet.__version__}
    def call(f, *a, **k):
        try:
            v = f(*a, **k)
            return {str(e): c for e, c in v.items()} if isinstance(v, dict) else v
        except (TypeError, ValueError) as e:
            return type(e).__name__ + ": " + str(e)
    cases = []
    for n in range(1, 25):
        g = [r.choice([0, 1, -1, r.randrange(-10**30, 10**30)]) for _ in range(n)]
        for k, s in enumerate(["u", "w"][: r.randrange(3)]):
            g[r.randrange(n)] = s
        cases.append(g)
    out["over Z"] = [call(moddet.toeplitz_det, g) for g in cases]
    out["early"] = [call(moddet.toeplitz_det, g, early=True) for g in cases[:8]]
    out["mod p"] = [call(moddet.toeplitz_det, g, prime=2**61 - 1) for g in cases]
    q = 2**63 - 25
    out["kernels"] = [
        call(moddet.det_mod, [[r.randrange(q) for _ in range(6)] for _ in range(6)], q),
        call(moddet.toeplitz_det_mod, [r.randrange(q) for _ in range(40)], q),
        call(moddet.interpolate, [0, 1, 2, 3], [5, 1, 4, 2], 101),
    ]
    out["errors"] = [call(moddet.toeplitz_det, [1, "x$"]), call(moddet.det_mod, [[1, 2]], 7),
                     call(moddet.interpolate, [3, 5, 3], [1, 2, 3], 7), call(moddet.toeplitz_det, [1], prime=15)]
    with open("/proc/self/maps") as maps:
        libs = sorted({line.split()[-1] for line in maps if "libmoddet.so" in line})
    print(json.dumps({"results": out, "module": moddet.__file__, "libs": libs}))
''')


def run(interpreter, extra_env):
    done = subprocess.run([interpreter, "-c", probe], check=True, capture_output=True, text=True,
                          env={**env, **extra_env}, cwd=work)
    return json.loads(done.stdout)


installed = run(python, {})
built = run(sys.executable, {"PYTHONPATH": build_python})

site = os.path.realpath(venv)
assert os.path.realpath(installed["module"]).startswith(site + os.sep), installed["module"]
assert installed["libs"] and all(os.path.realpath(p).startswith(site + os.sep) for p in installed["libs"]), installed["libs"]
assert os.path.realpath(built["module"]).startswith(os.path.realpath(build_python) + os.sep), built["module"]
# Every good call gave a value, every bad one its message.
assert not any(isinstance(v, str) for v in built["results"]["over Z"] + built["results"]["mod p"]), built
assert all(isinstance(v, str) for v in built["results"]["errors"]), built["results"]["errors"]
if installed["results"] != built["results"]:
    for key in built["results"]:
        if installed["results"].get(key) != built["results"][key]:
            print(f"differs: {key}\n  installed: {installed['results'].get(key)}\n  built:     {built['results'][key]}")
    sys.exit(1)
how = "a wheel from an sdist" if from_wheel else "pip"
print(f"moddet {installed['results']['version']} from {how} in {venv}: the same results as the CMake-built module")
