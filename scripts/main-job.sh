#!/usr/bin/env bash
# Builds the package and runs its main job:
#  1. a sample label printed end to end through a private CUPS scheduler (demo/main-job.sh);
#  2. the setup utility labelsetup: on a desktop (DISPLAY or WAYLAND_DISPLAY set) it opens
#     for you to use; without one, its windows are drawn off screen into PNG files.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-"$here/build"}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

"$here/demo/main-job.sh" "$build"

echo
echo "== The setup utility"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "   Starting labelsetup; quit it with its Quit button or File > Quit."
  exec "$build/labelsetup/labelsetup" --plugin-dir "$build/barcodeplugin"
fi
shots="$build/screenshots"
mkdir -p "$shots"
echo "   No desktop here: labelsetup starts off screen (plug-in loaded, Delay_It bound)"
echo "   and draws its windows into:"
XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)} QT_QPA_PLATFORM=offscreen \
  "$build/tests/labelsetup/labelsetup_screenshot" "$shots" --plugin-dir "$build/barcodeplugin" \
  2> >(grep -v -E 'does not support (propagateSizeHints|raise)' >&2) | sed 's/^/     /'
