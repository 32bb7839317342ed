#!/usr/bin/env bash
# Draws the setup utility's windows off screen into PNG files, the Install tab after
# "Get Printer Types" included:
#   scripts/screenshots.sh [BUILD-FOLDER [OUTPUT-FOLDER]]     (default: build, docs)
# A private CUPS scheduler (tests/cups/private-cupsd.sh) lists our printer descriptions to
# lpinfo; the device search runs our qserial on an empty port folder and, since no printer
# is attached here, a stand-in qusb that lists one Zebra LP 2844. The machine's own CUPS
# is not touched.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=${2:-"$here/docs"}
mkdir -p "$out"
script="$here/tests/cups/private-cupsd.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/screenshots-XXXXXX")
chmod 0755 "$work"
cleanup() {
  "$script" stop "$work/cups" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

exports=$("$script" start "$work/cups" --ppd-dir "$build/ppd" --watch-pid $$) || exit 1
eval "$exports"

mkdir -p "$work/backend" "$work/ports"
cp "$build/backends/qserial" "$work/backend/"
cat >"$work/backend/qusb" <<'QUSB'
#!/bin/sh
echo 'direct qusb "Unknown" "USB Printer (Quorvelle)"'
echo 'direct qusb://Zebra/LP%202844?serial=42A0001 "Zebra LP 2844" "Zebra LP 2844" "MFG:Zebra;MDL:LP 2844;" ""'
QUSB
chmod 0755 "$work/backend/qusb"

mkdir -m 0700 "$work/xdg"
XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/xdg} QT_QPA_PLATFORM=offscreen \
  LABELSETUP_BACKEND_DIR="$work/backend" LABEL_SERIAL_ROOT="$work/ports" \
  "$build/tests/labelsetup/labelsetup_screenshot" "$out" --plugin-dir "$build/barcodeplugin" \
  --search 2> >(grep -v -E 'does not support (propagateSizeHints|raise)' >&2)
