#!/usr/bin/env bash
# ThreadSanitizer: builds the thread test with the module under ThreadSanitizer (the tsan preset) and
# runs it; any data race or other report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build clang-14 libclang-rt-14-dev libgtest-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi

cmake --workflow --preset tsan
