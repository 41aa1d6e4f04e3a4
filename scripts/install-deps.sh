#!/usr/bin/env bash
# Installs the Debian packages that a part of the work needs, when missing.
#   install-deps.sh [build] [test] [fuzz]     (no argument: all three)
# build: the door alone; test: the unit, end-to-end and README tests; fuzz: the
# libFuzzer targets (clang and its fuzzer runtime).
set -euo pipefail
groups=("$@")
((${#groups[@]})) || groups=(build test fuzz)
packages=()
for g in "${groups[@]}"; do
  case "$g" in
    build) packages+=(cmake g++ make) ;;
    test) packages+=(libgtest-dev python3 python3-pyte python3-toml) ;;
    fuzz) packages+=(clang libclang-rt-dev) ;;
    *) echo "install-deps.sh: unknown group '$g' (build, test, fuzz)" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
