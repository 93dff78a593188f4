#!/usr/bin/env bash
# The portable build on aarch64: installs Debian's cross compiler, qemu-user
# and the arm64 GMP and GoogleTest (multiarch), cross-builds the library, the
# program and the tests (cmake/aarch64-linux-gnu.cmake), runs the tests under
# qemu-user, and compares the program's output on a few inputs with the host
# build's byte for byte. Skipped, with the reason, where the packages cannot
# be installed.
# Usage: .ci/aarch64.sh [HOST_BUILD]   (default build/default, the test preset's)
set -euo pipefail
cd "$(dirname "$0")/.."
host=${1:-build/default}
build=build/aarch64
start=$SECONDS
skip() {
  echo "aarch64: skipped: $*"
  exit 0
}

bash .ci/install-deps.sh aarch64 || skip "the cross compiler, qemu-user or the arm64 libraries cannot be installed"

cmake -S . -B "$build" -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build "$build"
file -L "$build/tools/moddet" | grep -q "ARM aarch64" || { echo "aarch64: the program is not an aarch64 binary"; exit 1; }

# Left out, each for its reason; everything else runs, the emulated kernel
# tests (Emulated.*) included.
excluded=(
  # qemu-user ignores an address-space cap (RLIMIT_AS): the allocations that
  # these tests make fail under one succeed, and take all the memory.
  'Missing(Work|Tree|Fallback)|ReleasesEverythingOnEveryPath|GmpAllocationFailure|Ends\.OutOfMemory|PlanWarnsWhenTheMemory'
  # A signal a fixed time after the start reaches the emulator before the
  # program has set its handlers, or before the emulated run reaches the
  # moment the test means.
  'Ends\.Signal|LongRun\.Interrupt|SparseCli\.KilledAfterDiscovery'
  # Host programs as oracles or front ends (gp, Singular, Python); the x86-64
  # run checks these.
  '^(Gp|Python|Frontends)\.|ToolStructured|ToolDense|ToolGp'
  # The installed package and its consumers, built with the host compiler.
  '^(Install|Deb)\.'
  # The README's shell examples run the program directly, outside the
  # emulator; and the plan's memory is the program's, not qemu's beside it.
  '^Readme\.ShellExamples$|^PlanMemory\.'
)
# Over a minute each under qemu-user: long runs of code paths that the tests
# kept cover at smaller sizes. MODDET_AARCH64_ALL=1 runs them too.
if [[ "${MODDET_AARCH64_ALL:-}" != 1 ]]; then
  excluded+=(
    '^Grid\.LowerSetEqualsRectangular(AtEveryPlacement|OnRandomProblems)$|^DetBlocked\.LargeOrdersAgree$'
    '^LinalgDetSymmetricToeplitz\.EveryOrderAgainstDense$|^LongRun\.SameBytesOnEveryThreadCount$'
    '^Problems/LongRunResume\.|^Tool\.IntegerDeterminantsMatchGmp$|^Tool\.BoundPastTheCapIsRefusedBeforePlanning$'
    '^Emulated\.LinalgBareissKernel\.(Determinant|Minors)SameWithEitherKernel$'
  )
fi
regex=$(IFS='|'; echo "${excluded[*]}")
ctest --test-dir "$build" -j "${MODDET_AARCH64_JOBS:-$(nproc)}" --timeout 600 --output-on-failure -E "$regex"

# The dispatch: off x86-64 the automatic choice is the portable kernel.
qemu-aarch64 -L / "$build/tests/arch_simd_internal_test" --gtest_filter='ArchSimd.*' |
  grep -E '^\[ +(OK|FAILED|PASSED) +\]'

# The program's output equals the host build's, byte for byte.
if [[ -x "$host/tools/moddet" ]]; then
  inputs=(
    ''
    '--minors 3,u,1,w,7'
    '-p 9223372036854775783 4,2,0,1,3,0,u,1,w,2'
    '--matrix toeplitz 1,u,3,4;1,5,w,7'
    '--matrix hankel --minors 1,2,u,4,5,6,w'
    '--matrix dense [x^2+1,lambda,3;3,x*lambda-2,x;1,2,lambda^2]'
    "$(seq -s, 1 7 900),12345678901234567890123,u"
    "--matrix dense $(awk 'BEGIN { n = 100; printf "[";
      for (i = 1; i <= n; i++) for (j = 1; j <= n; j++)
        printf "%d%s", (i * j * 7919 + i + 3 * j) % 1000003 - 500000, j < n ? "," : i < n ? ";" : "]" }')"
  )
  for args in "${inputs[@]}"; do
    read -ra argv <<< "$args"
    want=$("$host/tools/moddet" "${argv[@]}" 2>&1; echo "exit $?")
    got=$("$build/tools/moddet-emulator" "${argv[@]}" 2>&1; echo "exit $?")
    if [[ "$want" != "$got" ]]; then
      echo "aarch64: moddet $args differs from the host build's"
      diff <(echo "$want") <(echo "$got") | head -20
      exit 1
    fi
  done
  echo "aarch64: the program's output on ${#inputs[@]} inputs equals the host build's"
else
  echo "aarch64: no host program at $host/tools/moddet: the outputs were not compared"
fi
echo "aarch64: done in $((SECONDS - start)) s"
