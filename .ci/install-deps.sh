#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing.
# Usage: .ci/install-deps.sh [peers|aarch64]   (peers adds FLINT and NTL for
# bench/peers; aarch64 the cross compiler, qemu-user and the arm64 libraries
# that .ci/aarch64.sh uses)
set -euo pipefail
pkgs=(
  # the build: the library and the program
  cmake ninja-build g++ pkg-config binutils libgmp-dev
  # cmake --workflow --preset test: GoogleTest; PARI/GP (the oracle, and the gp
  # front end's tests) with python3 (the JSON check); Singular (an oracle for
  # polynomial determinants); dpkg-dev and file (what cpack -G DEB runs to
  # find the packages' dependencies); lintian (the packages' check)
  libgtest-dev pari-gp python3 singular dpkg-dev file lintian
  # the python preset: the module and its tests, and pip into a venv
  python3-dev python3-pybind11 python3-pytest python3-sympy python3-numpy
  python3-pip python3-venv python3-setuptools python3-wheel python3-build
  # the rest of .ci/run: benchmarks, the fuzz targets (clang), moddet-mpi;
  # iproute2 and vde2 for its test across network namespaces (vde2's
  # wirefilter delays the links where the kernel has no netem)
  libbenchmark-dev clang libclang-rt-14-dev libopenmpi-dev openmpi-bin iproute2 vde2
  # the Slurm test of moddet-mpi: a controller and one slurmd per namespace host
  slurm-wlm munge
)
if [[ "${1:-}" == "peers" ]]; then
  pkgs+=(libflint-dev libntl-dev)
fi
if [[ "${1:-}" == "aarch64" ]]; then
  pkgs+=(g++-aarch64-linux-gnu qemu-user libc6:arm64 libgmp-dev:arm64 libgtest-dev:arm64)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  if [[ "${1:-}" == "aarch64" ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $SUDO dpkg --add-architecture arm64
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
