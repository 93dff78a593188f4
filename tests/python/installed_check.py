"""Run by the install test: the package and the library it loads come from the prefix."""

import sys

prefix = sys.argv[1]
import moddet  # noqa: E402

assert moddet.__file__.startswith(prefix), moddet.__file__
with open("/proc/self/maps") as maps:
    libs = {line.split()[-1] for line in maps if "libmoddet.so" in line}
assert libs and all(lib.startswith(prefix) for lib in libs), libs
assert moddet.toeplitz_det_mod([2, 1], 7) == 3
print("moddet", moddet.__version__, "from", prefix)
