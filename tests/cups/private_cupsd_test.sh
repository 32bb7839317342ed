#!/usr/bin/env bash
# The private scheduler on a machine where the package is installed into the machine's
# CUPS: it lists only the descriptions and runs only the filters and backends the test
# gives it, and no client can rewrite its configuration.
#   private_cupsd_test.sh PRIVATE-CUPSD-SCRIPT PPD-DIR
set -uo pipefail
script=$1
ppd_dir=$2
fails=0
passes=0
check() {  # check NAME COMMAND...
  local name=$1
  shift
  if "$@"; then
    passes=$((passes + 1))
  else
    echo "FAILED: $name" >&2
    fails=$((fails + 1))
  fi
}

work=$(mktemp -d /tmp/private-cupsd-test.XXXXXX)
chmod 0755 "$work"
trap '"$script" stop "$work/cups" >/dev/null 2>&1; rm -rf "$work"' EXIT

# Stand-ins for the machine's CUPS folders, as they are once the package is installed:
# the system's own contents plus our descriptions in model/quorvelle/, our filter and our
# backends (here a qusb that lists a printer no test put there).
serverbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
datadir=$(cups-config --datadir 2>/dev/null || echo /usr/share/cups)
mkdir -p "$work/sys/bin/filter" "$work/sys/bin/backend" "$work/sys/data/model/quorvelle"
for entry in "$serverbin"/*; do
  case $(basename "$entry") in filter | backend) ;; *) ln -s "$entry" "$work/sys/bin/" ;; esac
done
for name in filter backend; do
  for entry in "$serverbin/$name"/*; do
    [ -e "$entry" ] && ln -s "$entry" "$work/sys/bin/$name/"
  done
done
# Written as files of their own: the links to the machine's programs of the same name (when
# the package is installed here) are replaced, never written through.
rm -f "$work/sys/bin/backend/qusb" "$work/sys/bin/filter/labelfilter"
printf '#!/bin/sh\n[ $# -eq 0 ] && echo "direct qusb://Installed/Printer \\"Installed Printer\\" \\"installed\\" \\"\\" \\"\\""\nexit 0\n' \
  >"$work/sys/bin/backend/qusb"
printf '#!/bin/sh\nexit 1\n' >"$work/sys/bin/filter/labelfilter"
chmod 0755 "$work/sys/bin/backend/qusb" "$work/sys/bin/filter/labelfilter"
for entry in "$datadir"/*; do
  [ "$(basename "$entry")" = model ] || ln -s "$entry" "$work/sys/data/"
done
for entry in "$datadir"/model/*; do
  [ -e "$entry" ] && [ "$(basename "$entry")" != quorvelle ] && ln -s "$entry" "$work/sys/data/model/"
done
cp "$ppd_dir"/*.ppd "$work/sys/data/model/quorvelle/"
chmod -R a+rX "$work/sys"

exports=$(PRIVATE_CUPSD_SYSTEM_SERVERBIN="$work/sys/bin" PRIVATE_CUPSD_SYSTEM_DATADIR="$work/sys/data" \
  "$script" start "$work/cups" --ppd-dir "$ppd_dir") || {
  echo "FAILED: the private scheduler did not start" >&2
  echo "0 passed, 1 failed"
  exit 1
}
eval "$exports"

models=$(lpinfo -m 2>&1)
check "lpinfo -m answers" [ -n "$models" ]
check "the installed descriptions are not listed" bash -c '! grep -q "^quorvelle/" <<<"$1"' _ "$models"
ours=$(grep -c '^private/' <<<"$models")
check "every description given is listed once" [ "$ours" -eq "$(ls "$ppd_dir"/*.ppd | wc -l)" ]
check "the installed backend is not run" bash -c '! lpinfo -v 2>&1 | grep -q Installed'
check "the installed backend is not linked" [ ! -e "$PRIVATE_CUPS_DIR/bin/backend/qusb" ]
check "the installed filter is not linked" [ ! -e "$PRIVATE_CUPS_DIR/bin/filter/labelfilter" ]

# cupsctl would write CUPS's default Listen lines into the private configuration.
cp "$PRIVATE_CUPS_DIR/etc/cupsd.conf" "$work/cupsd.conf.before"
check "cupsctl is refused" bash -c '! cupsctl --share-printers </dev/null >/dev/null 2>&1'
check "cupsctl is refused (no options)" bash -c '! cupsctl _debug_logging=1 </dev/null >/dev/null 2>&1'
check "the configuration is unchanged" cmp -s "$work/cupsd.conf.before" "$PRIVATE_CUPS_DIR/etc/cupsd.conf"
check "the scheduler still answers on its own socket" bash -c 'lpstat -r | grep -q "is running"'

"$script" stop "$work/cups"
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
