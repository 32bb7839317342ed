#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each for the given time.
#   scripts/fuzz.sh TARGET|all SECONDS [build-folder]
# Targets: filter_raster filter_options barcode faxdecode pcxencode rowencoders (tests/fuzz/).
#
# Each target starts from its seeds (made by fuzz_seeds with the project's tools), the saved
# regression inputs and the corpus that earlier runs of the same build folder grew. An input
# that breaks something is written to <build-folder>/tests/fuzz/findings/<target>/, and
# printed in base64 so that a CI log keeps it; keep it as tests/fuzz/open/<target>/<name> until
# it is fixed, then move it to tests/fuzz/regressions/<target>/, which CTest replays.
# The exit status is 1 when a target found something, except a target that has open inputs:
# it keeps finding its known fault, so its findings are shown but do not fail the run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
all_targets=(filter_raster filter_options barcode faxdecode pcxencode rowencoders)

usage() {
  echo "Usage: scripts/fuzz.sh TARGET|all SECONDS [build-folder]" >&2
  echo "Targets: ${all_targets[*]}" >&2
  exit 2
}
[ $# -ge 2 ] || usage
which=$1
seconds=$2
build=${3:-"$here/build-fuzz"}
[[ $seconds =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || usage
if [ "$which" = all ]; then
  targets=("${all_targets[@]}")
else
  [[ " ${all_targets[*]} " == *" $which "* ]] || usage
  targets=("$which")
fi

# Longest input per target: a few pages of raster, a whole description, short texts.
declare -A max_len=([filter_raster]=16384 [filter_options]=24576 [barcode]=256 [faxdecode]=4096
                    [pcxencode]=1024 [rowencoders]=2049)

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLABEL_FUZZ=ON -DLABEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_all >/dev/null

fuzz="$build/tests/fuzz"
"$fuzz/fuzz_seeds" "$fuzz/seeds" >/dev/null

# libcups sizes its raster row buffer from the page header before the filter sees the page
# (up to 8 GiB, which Linux hands out lazily but AddressSanitizer maps for seconds): a single
# allocation over 300 MiB fails instead, as on a machine without that memory, so that libcups
# ends the stream and such inputs do not stall the fuzzing. The filter's own largest buffer,
# a 256 MiB page, stays within it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=300}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tests/fuzz/lsan.supp}

status=0
for target in "${targets[@]}"; do
  corpus="$fuzz/corpus/$target"
  findings="$fuzz/findings/$target"
  log="$fuzz/logs/$target.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  inputs=("$fuzz/seeds/$target")
  [ -d "$here/tests/fuzz/regressions/$target" ] && inputs+=("$here/tests/fuzz/regressions/$target")
  dict=()
  [ -f "$here/tests/fuzz/$target.dict" ] && dict=(-dict="$here/tests/fuzz/$target.dict")

  before=$(ls -A "$findings" | wc -l)
  set +e
  "$fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
    -max_len="${max_len[$target]}" -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${dict[@]}" "$corpus" "${inputs[@]}" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$rc" -eq 0 ] && [ "$(ls -A "$findings" | wc -l)" -eq "$before" ]; then
    echo "fuzz $target: ${runs:-0} executions in ${seconds} s, no finding"
  else
    echo "fuzz $target: FINDING after ${runs:-?} executions (exit status $rc); log $log"
    open_inputs=0
    [ -d "$here/tests/fuzz/open/$target" ] && open_inputs=$(ls -A "$here/tests/fuzz/open/$target" | wc -l)
    if [ "$open_inputs" -gt 0 ]; then
      echo "  (tests/fuzz/open/$target holds $open_inputs unfixed input(s): not counted as a failure)"
    else
      status=1
    fi
    grep -v -E "^(#[0-9]|INFO:|stat::)" "$log" | tail -n 60 | sed 's/^/  /'
    for file in $(sed -n 's/.*Test unit written to //p' "$log"); do
      echo "  input $file (base64):"
      head -c 65536 "$file" | base64 | sed 's/^/    /'
    done
  fi
done
exit $status
