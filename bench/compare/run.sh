#!/usr/bin/env bash
# Compares labelfilter with CUPS's own rastertolabel on the same raster input, side by side:
#   bench/compare/run.sh [BUILD_DIR] [RUNS]
# For ZPL II, EPL2 and CPCL (the languages both filters speak), 4 x 6 inch labels at 203
# and 300 dpi, jobs of 1 and 200 pages: the best and median wall time of RUNS runs (default
# 5), the peak memory (maximum resident set) and the output size of each filter, and the
# time ratio labelfilter / rastertolabel. rastertolabel runs with CUPS's sample label
# descriptions (compiled here with ppdc), labelfilter with the package's descriptions.
# Build the project first (release build recommended); nothing here runs under CTest.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$here/build"}
runs=${2:-5}
build=$(cd "$build" && pwd)
tools="$build/bench/compare"
makeraster="$tools/compare_makeraster"
measure="$tools/compare_measure"
labelfilter="$build/labelfilter/labelfilter"
serverbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
datadir=$(cups-config --datadir 2>/dev/null || echo /usr/share/cups)
rastertolabel="$serverbin/filter/rastertolabel"

for f in "$makeraster" "$measure"; do
  [ -x "$f" ] || { echo "run.sh: $f not built (cmake --build $build)" >&2; exit 1; }
done
[ -x "$rastertolabel" ] || { echo "run.sh: $rastertolabel not found (package cups)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/filter-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
ppdc -d "$work/sample" "$datadir/drv/sample.drv" >/dev/null 2>&1 ||
  { echo "run.sh: ppdc could not compile $datadir/drv/sample.drv (package cups-ppdc)" >&2; exit 1; }

# Our description for a model number, the first one in file-name order.
our_ppd() {
  grep -l -E "^\*cupsModelNumber:[[:space:]]*\"?$1\"?[[:space:]]*\$" "$build"/ppd/*.ppd 2>/dev/null |
    sort | head -n 1 || true
}

# language | CUPS sample description | our model number
languages=(
  "ZPL II|zebra.ppd|76"
  "EPL2|zebraep2.ppd|4"
  "CPCL|zebracpl.ppd|20"
)

if [ ! -x "$labelfilter" ]; then
  echo "note: $labelfilter is not built; only rastertolabel is measured"
fi

printf '%-8s %4s %5s | %-30s | %-30s | %s\n' "" "" "" "labelfilter" "rastertolabel" "time"
printf '%-8s %4s %5s | %9s %9s %10s | %9s %9s %10s | %s\n' language dpi pages \
  "best s" "peak KiB" "bytes" "best s" "peak KiB" "bytes" ratio
for dpi in 203 300; do
  for pages in 1 200; do
    raster="$work/label-$dpi-$pages.ras"
    "$makeraster" "$raster" 4 6 "$dpi" "$pages"
    for entry in "${languages[@]}"; do
      IFS='|' read -r lang sample model <<<"$entry"
      ours=$(our_ppd "$model")
      theirs=$(PPD="$work/sample/$sample" "$measure" "$runs" "$raster" "$work/out.theirs" -- \
        "$rastertolabel" 1 bench label 1 "")
      read -r t_best _t_median t_rss t_bytes t_status <<<"$theirs"
      [ "$t_status" = 0 ] || t_best="exit$t_status"
      if [ -x "$labelfilter" ] && [ -n "$ours" ]; then
        mine=$(PPD="$ours" "$measure" "$runs" "$raster" "$work/out.ours" -- \
          "$labelfilter" 1 bench label 1 "")
        read -r m_best _m_median m_rss m_bytes m_status <<<"$mine"
        if [ "$m_status" = 0 ] && [ "$t_status" = 0 ]; then
          ratio=$(awk -v a="$m_best" -v b="$t_best" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
        else
          ratio="-"
          [ "$m_status" = 0 ] || m_best="exit$m_status"
        fi
      else
        m_best="-" m_rss="-" m_bytes="-" ratio="-"
      fi
      printf '%-8s %4s %5s | %9s %9s %10s | %9s %9s %10s | %s\n' "$lang" "$dpi" "$pages" \
        "$m_best" "$m_rss" "$m_bytes" "$t_best" "$t_rss" "$t_bytes" "$ratio"
    done
  done
done
echo "time ratio = labelfilter best / rastertolabel best (below 1: labelfilter is faster)"
