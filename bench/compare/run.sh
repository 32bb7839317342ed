#!/usr/bin/env bash
# Measures labelfilter side by side, in paired runs:
#   bench/compare/run.sh [BUILD_DIR] [RUNS]
# 1. Against CUPS's own rastertolabel in the languages both filters speak (ZPL II, EPL2,
#    CPCL; rastertolabel with CUPS's sample Zebra descriptions compiled here with ppdc,
#    labelfilter with the package's descriptions).
# 2. In the other languages, against a floor: a reader that only decodes the same raster
#    with libcups through labelfilter's buffered reader (compare_floor).
# Every case: 4 x 6 inch labels at 203 and 300 dpi, jobs of 1 and 200 pages, the raster
# uncompressed and compressed (as CUPS's raster filters write it,
# CUPS_RASTER_WRITE_COMPRESSED). Each of RUNS rounds (default 7) runs both programs once,
# one right after the other; the table gives the median wall time of each, the median of
# the per-round time ratios, and the peak memory (maximum resident set) of each: the median
# of the rounds, and after "/" the largest.
# Build the project first (the default RelWithDebInfo build); nothing here runs under CTest.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$here/build"}
runs=${2:-7}
build=$(cd "$build" && pwd)
tools="$build/bench/compare"
makeraster="$tools/compare_makeraster"
measure="$tools/compare_measure"
floor="$tools/compare_floor"
labelfilter="$build/labelfilter/labelfilter"
serverbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
datadir=$(cups-config --datadir 2>/dev/null || echo /usr/share/cups)
rastertolabel="$serverbin/filter/rastertolabel"

for f in "$makeraster" "$measure" "$floor" "$labelfilter"; do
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
peers=(
  "ZPL II|zebra.ppd|76"
  "EPL2|zebraep2.ppd|4"
  "CPCL|zebracpl.ppd|20"
)
# language | our model number
others=(
  "DPL|1"
  "EZPL 44|44"
  "EZPL 45|45"
  "TEC|60"
  "SATO|30"
  "Intermec DP|200"
  "IPL|100"
  "TSPL|400"
)

formats=(uncompressed compressed)
cases=()
for format in "${formats[@]}"; do
  for dpi in 203 300; do
    for pages in 1 200; do
      "$makeraster" "$work/$format-$dpi-$pages.ras" 4 6 "$dpi" "$pages" "$format"
      cases+=("$format|$dpi|$pages")
    done
  done
done

status_note() {  # a failed run shows its exit status in place of its time
  [ "$2" = 0 ] && echo "$1" || echo "exit$2"
}

row_format='%-12s %-12s %4s %5s | %9s %11s | %9s %11s | %s\n'

# One row per raster case: labelfilter with the description of a model number beside the
# other program (its command line, VAR=VALUE words first).
#   compare LANGUAGE MODEL OTHER_COMMAND...
compare() {
  local lang=$1 model=$2 ours
  shift 2
  ours=$(our_ppd "$model")
  [ -n "$ours" ] || { echo "run.sh: no description with model number $model in $build/ppd" >&2; exit 1; }
  for c in "${cases[@]}"; do
    IFS='|' read -r format dpi pages <<<"$c"
    read -r t_ours t_other ratio rss_ours rss_other _b1 _b2 s_ours s_other max_ours max_other < <(
      "$measure" "$runs" "$work/$format-$dpi-$pages.ras" \
        -- "PPD=$ours" "$labelfilter" 1 bench label 1 "" -- "$@")
    printf "$row_format" "$lang" "$format" "$dpi" "$pages" \
      "$(status_note "$t_ours" "$s_ours")" "$rss_ours/$max_ours" \
      "$(status_note "$t_other" "$s_other")" "$rss_other/$max_other" "$ratio"
  done
}

echo "labelfilter beside rastertolabel ($runs paired runs; times are medians)"
printf "$row_format" language raster dpi pages "ours s" "peak KiB" "theirs s" "peak KiB" \
  "time ratio"
for entry in "${peers[@]}"; do
  IFS='|' read -r lang sample model <<<"$entry"
  compare "$lang" "$model" "PPD=$work/sample/$sample" "$rastertolabel" 1 bench label 1 ""
done
echo "time ratio = median over the runs of labelfilter's time / rastertolabel's time"
echo

echo "labelfilter beside the decode-only floor ($runs paired runs; times are medians)"
printf "$row_format" language raster dpi pages "ours s" "peak KiB" "floor s" "peak KiB" \
  "time ratio"
for entry in "${others[@]}"; do
  IFS='|' read -r lang model <<<"$entry"
  compare "$lang" "$model" "$floor"
done
echo "time ratio = median over the runs of labelfilter's time / the floor's time"
