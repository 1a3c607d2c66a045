#!/usr/bin/env bash
# Builds the fuzz targets with the fuzz preset and runs each one for a bounded time; fails when any
# target reports a finding (crash, sanitizer report, leak, timeout, memory limit or failed check).
# Usage: fuzz/run.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
targets=(zevastl_fuzz_read_bodies zevastl_fuzz_read_buffer zevastl_fuzz_round_trip zevastl_fuzz_render)
# The examination on records: Examine and Check agree, whatever the threads and the way.
targets+=(zevastl_fuzz_analysis)
# The tool's JSON strings and terminal texts: valid UTF-8 and escapes, valid input back exactly.
targets+=(zevastl_fuzz_json_string)
# The repair on records: the steps keep their promises, and a second repair changes nothing.
targets+=(zevastl_fuzz_repair)
# Reads on several threads, in tiny ranges, against the same reads on one.
targets+=(zevastl_fuzz_parallel_read)

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$(nproc)" --target "${targets[@]}"

seeds="$build/fuzz/seeds"
rm -rf "$seeds"
python3 "$root/fuzz/make_seeds.py" "$seeds"

status=0
for target in "${targets[@]}"; do
  # The corpus a target grows is kept between runs, so later runs start where earlier ones ended.
  corpus="$build/fuzz/corpus/$target"
  artifacts="$build/fuzz/artifacts/$target"
  log="$build/fuzz/$target.log"
  mkdir -p "$corpus" "$artifacts"
  echo "== $target: ${seconds} s"
  if "$build/bin/$target" "$corpus" "$seeds" \
      -dict="$root/fuzz/stl.dict" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1; then
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)
    echo "   no finding; ${executions:-?} executions, ${coverage:-no coverage line}"
  else
    status=1
    echo "   FINDING; the input is in $artifacts, the report follows"
    grep -v '^#[0-9]' "$log" | tail -n 60
  fi
done
exit "$status"
