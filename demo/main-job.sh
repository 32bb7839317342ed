#!/usr/bin/env bash
# The package's main job, end to end, on a private CUPS scheduler:
#   demo/main-job.sh BUILD_DIR
# Starts a private scheduler (tests/cups/private-cupsd.sh) with the built filter, printer
# descriptions and backends, creates a queue with a ZPL II description whose device writes
# to a file, prints a generated 4 x 6 inch sample label with lp (CUPS renders it to raster,
# labelfilter turns the raster into ZPL II) and shows the start of the printer stream and
# where it went. Then it opens the setup utility labelsetup against the same scheduler:
# on a desktop (DISPLAY or WAYLAND_DISPLAY set) for you to run the wizard (its queues live
# in the private scheduler only); without one it runs the wizard off screen on a label
# printer played by a pseudo-terminal on a serial port, installs it and draws the windows
# into BUILD_DIR/screenshots/. Last it stops the scheduler. The machine's own CUPS is not
# touched.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
[ -d "$build" ] || { echo "main-job: build folder not found: $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
script="$here/tests/cups/private-cupsd.sh"
filter="$build/labelfilter/labelfilter"
ppd_dir="$build/ppd"
keep="$build/demo"
mkdir -p "$keep"

# Our ZPL II description: model number 76 (else 77), the plain one before the UPS and FedEx
# label drivers.
zpl_ppd=""
if [ -d "$ppd_dir" ]; then
  for model in 76 77; do
    zpl_ppd=$(grep -l -E "^\*cupsModelNumber:[[:space:]]*\"?$model\"?[[:space:]]*\$" "$ppd_dir"/*.ppd 2>/dev/null |
      xargs -r grep -L -E 'UPS Driver|Fedex Driver' | sort | head -n 1 || true)
    [ -n "$zpl_ppd" ] && break
  done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/main-job-XXXXXX")
chmod 0755 "$work"
cleanup() {
  "$script" stop "$work/cups" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

desktop=${DISPLAY:-}${WAYLAND_DISPLAY:-}
start_args=(start "$work/cups" --watch-pid $$)
if [ -x "$filter" ] && [ -n "$zpl_ppd" ]; then
  start_args+=(--filter "$filter" --ppd-dir "$ppd_dir")
fi
# Our backends. Without a desktop the wizard's printer sits on a port of a folder of the
# job's own, which the serial backends are pointed at (LABEL_SERIAL_ROOT) by small
# wrappers, since the scheduler gives its backends a clean environment. The scheduler runs
# them as "lp" when this runs as root, so they are copied where it can reach them.
mkdir -p "$work/bin" "$work/wrappers" "$work/ports"
chmod 0755 "$work/bin" "$work/wrappers" "$work/ports"
backends_built=1
for name in qusb qserial QuorvelleUSBSerial; do
  program="$build/backends/$name"
  if [ ! -x "$program" ]; then
    backends_built=""
    continue
  fi
  cp "$program" "$work/bin/$name"
  if [ -n "$desktop" ] || [ "$name" = qusb ]; then
    start_args+=(--backend "$work/bin/$name")
  else
    printf '#!/bin/sh\nLABEL_SERIAL_ROOT=%q exec %q "$@"\n' "$work/ports" "$work/bin/$name" \
      >"$work/wrappers/$name"
    chmod 0755 "$work/wrappers/$name"
    start_args+=(--backend "$work/wrappers/$name")
  fi
done
echo "== Starting a private CUPS scheduler in $work/cups"
if ! exports=$("$script" "${start_args[@]}"); then
  echo "main-job: the private scheduler did not start (see above)" >&2
  exit 1
fi
eval "$exports"
echo "   CUPS_SERVER=$CUPS_SERVER"

queue=Quorvelle_ZPL
wait_for_queue() {
  local i
  for ((i = 0; i < 600; i++)); do
    [ -z "$(lpstat -o "$queue" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  echo "main-job: the job did not finish within 60 s" >&2
  return 1
}

if [ -x "$filter" ] && [ -n "$zpl_ppd" ]; then
  device="$PRIVATE_CUPS_DEVICE_DIR/$queue.prn"
  echo "== Creating queue $queue with $(basename "$zpl_ppd")"
  echo "   $(grep -m1 '^\*NickName:' "$zpl_ppd" | cut -d'"' -f2)"
  # (lpadmin warns that CUPS will one day drop printer descriptions; it is shown on failure.)
  device_uri="file://$device"
  if ! msg=$(lpadmin -p "$queue" -v "$device_uri" -P "$zpl_ppd" -E 2>&1); then
    echo "main-job: lpadmin failed: $msg" >&2
    exit 1
  fi
  echo "== Making a sample label (4 x 6 inch PDF)"
  label="$work/sample-label.pdf"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$label" \
    -dDEVICEWIDTHPOINTS=288 -dDEVICEHEIGHTPOINTS=432 -dFIXEDMEDIA -c '
    0 setgray 12 setlinewidth 12 12 264 408 rectstroke
    /Helvetica-Bold findfont 34 scalefont setfont 30 360 moveto (QUORVELLE) show
    /Helvetica findfont 18 scalefont setfont 30 330 moveto (Sample label, ZPL II) show
    70 14 250 { 80 moveto 0 160 rlineto } for 6 setlinewidth stroke
    30 40 moveto (4 x 6 inch, 203 dpi) show showpage'
  echo "== Printing it: lp -d $queue -o media=w288h432 sample-label.pdf"
  lp -d "$queue" -o media=w288h432 "$label"
else
  device="$PRIVATE_CUPS_DEVICE_DIR/$queue.prn"
  echo "== labelfilter or a ZPL II description is not built yet ($filter, $ppd_dir):"
  echo "   printing a raw ZPL II label through a raw queue instead"
  device_uri="capture:$device"
  lpadmin -p "$queue" -v "$device_uri" -E
  label="$work/sample-label.zpl"
  printf '^XA\r\n^FO50,50^A0N,50,50^FDQUORVELLE^FS\r\n^FO50,120^GB600,4,4^FS\r\n^PQ1\r\n^XZ\r\n' >"$label"
  echo "== Printing it: lpr -l -P $queue sample-label.zpl"
  lpr -l -P "$queue" "$label"
fi

if ! wait_for_queue; then
  tail -n 40 "$PRIVATE_CUPS_ERROR_LOG" >&2
  exit 1
fi
state=$(lpstat -W completed -l -o "$queue" | head -n 5)
if [ ! -s "$device" ]; then
  echo "main-job: the job produced no printer stream:" >&2
  echo "$state" >&2
  grep -E '\[Job [0-9]+\]' "$PRIVATE_CUPS_ERROR_LOG" | grep -E ' (E|W) |ERROR|labelfilter' | tail -n 30 >&2
  exit 1
fi

cp "$device" "$keep/sample-label.prn"
bytes=$(wc -c <"$device")
echo "== Printer stream ($bytes bytes), first lines, non-printable bytes escaped:"
head -n 24 "$device" | LC_ALL=C perl -ne '
  chomp; s/([^\x20-\x7e])/$1 eq "\r" ? "\\r" : sprintf("\\x%02X", ord($1))/ge;
  $_ = substr($_, 0, 96) . " ..." if length($_) > 100; print "   $_\n";'
echo "== It went to queue $queue's device $device_uri"
echo "   (a copy is kept in $keep/sample-label.prn)"
echo
echo "== The setup utility, against the private scheduler"
plugin_dir="$build/barcodeplugin"
export LABELSETUP_BACKEND_DIR="$PRIVATE_CUPS_DIR/bin/backend"
if [ -z "$backends_built" ] || [ ! -x "$build/labelsetup/labelsetup" ]; then
  echo "   labelsetup or the backends are not built; skipped"
elif [ -n "$desktop" ]; then
  echo "   Starting labelsetup: \"Get Printer Types\" lists our descriptions and the printers our"
  echo "   backends find here; \"Add Printer\" creates the queue in the private scheduler."
  echo "   Quit it with its Quit button or File > Quit."
  "$build/labelsetup/labelsetup" --plugin-dir "$plugin_dir" || true
else
  shots="$build/screenshots"
  mkdir -p "$shots" "$work/home/Documents"
  small="$work/small-label.pdf"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$small" \
    -dDEVICEWIDTHPOINTS=144 -dDEVICEHEIGHTPOINTS=72 -dFIXEDMEDIA -c '
    0 setgray 4 setlinewidth 6 6 132 60 rectstroke
    /Helvetica-Bold findfont 16 scalefont setfont 14 42 moveto (QUORVELLE) show
    /Helvetica findfont 10 scalefont setfont 14 22 moveto (2 x 1 inch, TSPL) show showpage'
  chmod 0644 "$small"
  echo "   No desktop here: labelsetup runs off screen. Its windows:"
  quiet() { grep -v -E 'does not support (propagateSizeHints|raise)|XDG_RUNTIME_DIR' >&2; }
  mkdir -m 0700 "$work/xdg"
  export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/xdg} QT_QPA_PLATFORM=offscreen
  # The wizard's test print goes to the documents folder of a home of the job's own.
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    "$build/tests/labelsetup/labelsetup_screenshot" "$shots" --plugin-dir "$plugin_dir" \
    2> >(quiet) | sed 's/^/     /'
  echo "   The wizard, run as a user would, on a label printer on serial port ttyUSB0 (a"
  echo "   pseudo-terminal):"
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    "$build/tests/labelsetup/labelsetup_wizard" "$shots" --ports "$work/ports" \
    --plugin-dir "$plugin_dir" --pdf "$small" 2> >(quiet) | sed 's/^/   /'
fi
echo "== Stopping the private scheduler"
