#!/usr/bin/env bash
# ThreadSanitizer: builds the thread test with the module under ThreadSanitizer (the tsan preset) and
# runs it; any data race or other report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
ensure_packages cmake ninja-build clang clang-14 libclang-rt-14-dev libgtest-dev

cmake --workflow --preset tsan
