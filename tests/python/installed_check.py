"""Run by the install test: the package sits in the prefix's site-packages as
the interpreter names it for that prefix, and it and the library it loads come
from the prefix."""

import sys
import sysconfig

prefix = sys.argv[1]
site = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
sys.path.insert(0, site)
import moddet  # noqa: E402

assert moddet.__file__ == f"{site}/moddet/__init__.py", (moddet.__file__, site)
with open("/proc/self/maps") as maps:
    libs = {line.split()[-1] for line in maps if "libmoddet.so" in line}
assert libs and all(lib.startswith(prefix) for lib in libs), libs
assert moddet.toeplitz_det_mod([2, 1], 7) == 3
print("moddet", moddet.__version__, "from", site)
