# Sourced by the CI scripts: ensure_packages PKG... installs the Debian packages that are missing, and
# the tests run as many at a time as the machine has processors (below).
ensure_packages() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
}

# The test presets leave the number of parallel tests to CTest, which takes it from CTEST_PARALLEL_LEVEL:
# every CI script runs as many tests at a time as the machine has processors, unless the caller chose.
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
