#!/usr/bin/env bash
# Builds the package and runs its main job.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-"$here/build"}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
if [ -x "$here/demo/main-job.sh" ]; then
  exec "$here/demo/main-job.sh" "$build"
fi
echo "Built. No deliverable to demonstrate yet."
