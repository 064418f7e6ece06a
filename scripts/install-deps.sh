#!/usr/bin/env bash
# Installs every Debian package that building and testing Zorvel needs.
# Idempotent and quiet when everything is already there.
set -euo pipefail

# binutils: readelf, with which a test reads the module's needed libraries.
packages=(
  build-essential cmake ninja-build
  libgtest-dev libbenchmark-dev
  libflatbuffers-dev flatbuffers-compiler
  ocl-icd-libopencl1 ocl-icd-opencl-dev
  clang libclang-rt-dev
  binutils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "install-deps: installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
