#!/usr/bin/env bash
# Builds the package and runs its main job (demo/main-job.sh) on a private CUPS scheduler:
#  1. a sample label printed end to end through labelfilter;
#  2. the setup utility labelsetup against that scheduler: on a desktop (DISPLAY or
#     WAYLAND_DISPLAY set) it opens for you to run the wizard; without one, the wizard runs
#     off screen, installs a printer and its windows are drawn into build/screenshots/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-"$here/build"}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

"$here/demo/main-job.sh" "$build"

