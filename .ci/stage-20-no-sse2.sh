#!/usr/bin/env bash
# The portable code the runs take where there is no SSE2 (other processors): a release build with
# __SSE2__ undefined (the no-sse2 preset) runs the differential tests, which hold every pair's runs
# against the engine's loop through the descriptors, call for call.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
ensure_packages cmake ninja-build g++ libgtest-dev python3

cmake --workflow --preset no-sse2
