#!/usr/bin/env bash
# Runs the benchmarks of bench/ and prints one table (bench/README.md).
#
#   scripts/bench.sh                 every benchmark, in the order bench/CMakeLists.txt adds them
#   scripts/bench.sh NAME...         only these (image-size, boot-cost, formset-open, ...)
#
# Set-up as the test command's: missing Debian packages are installed, the efi
# and host presets are configured and built where they are not; then the
# benchmarks' own targets (`bench`) are built in both. Never part of the test
# command's pass/fail: a missed target is a row of the table, not a failure.
# The table is also written to build/host/bench/table.md, each benchmark's
# progress to build/host/bench/logs/<name>.log. BENCH_BOOT_ROUNDS (default 5)
# sets how many times each boot of the boot-cost benchmark is repeated.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh
scripts/install-deps.sh --bench

jobs=$(nproc)
for preset in efi host; do
  [[ -f build/$preset/build.ninja ]] || cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target bench >/dev/null
done

work=$root/build/host/bench
list=$work/benchmarks.tsv
mkdir -p "$work/logs"
export BENCH_SOURCE_DIR=$root BENCH_EFI_BUILD_DIR=$root/build/efi BENCH_HOST_BUILD_DIR=$root/build/host
export BENCH_WORK_DIR=$work

wanted=("$@")
selected() {
  [[ ${#wanted[@]} -eq 0 ]] && return 0
  local name
  for name in "${wanted[@]}"; do [[ $name == "$1" ]] && return 0; done
  return 1
}

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
while IFS=$'\t' read -r kind name rest; do
  if [[ $kind == pending ]]; then
    IFS=$'\t' read -r target note <<<"$rest"
    selected "$name" && printf 'BENCH-ROW\t%s\t—\t%s\t%s\t\n' "$name" "$target" "$note" >>"$rows"
    continue
  fi
  selected "$name" || continue
  IFS=$'\t' read -r -a command <<<"$rest"
  echo "bench: $name" >&2
  log=$work/logs/$name.log
  if ! (cd "$work" && "${command[@]}") 2>"$log" | grep '^BENCH-ROW' >>"$rows"; then
    printf 'BENCH-ROW\t%s\tfailed (%s)\t\t\t\n' "$name" "${log#"$root"/}" >>"$rows"
  fi
done <"$list"

awk -F '\t' 'BEGIN {
    print "| Benchmark | Figure | Target | Verdict | How measured |"
    print "| --- | --- | --- | --- | --- |"
  }
  { printf "| %s | %s | %s | %s | %s |\n", $2, $3, $4, $5, $6 }' "$rows" | tee "$work/table.md"
