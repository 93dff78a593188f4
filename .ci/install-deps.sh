#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing.
# Usage: .ci/install-deps.sh [peers]   (peers adds FLINT and NTL for bench/peers)
set -euo pipefail
pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config binutils
      libgtest-dev libbenchmark-dev libgmp-dev pari-gp singular python3
      libopenmpi-dev openmpi-bin
      python3-dev python3-pybind11 python3-pytest python3-sympy python3-numpy)
if [[ "${1:-}" == "peers" ]]; then
  pkgs+=(libflint-dev libntl-dev)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
