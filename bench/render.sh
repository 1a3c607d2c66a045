#!/usr/bin/env bash
# Times `zevastl render` beside `zevastl info` on the same files, in one run: a 2,000,000-facet
# model at 512x512 (the goal: at most twice the time of info) and a 1,000-facet model in a fresh
# process (the goal: at most 30 ms). Each figure is the median of several fresh processes, with
# the files in the page cache, as a thumbnailer running over a collection meets them.
#
#   bash bench/render.sh [BUILD-FOLDER] [RUNS]     (default: build, 11 runs)
set -euo pipefail

build=${1:-build}
runs=${2:-11}
tool="$build/bin/zevastl"
generate="$build/bin/zevastl_compare_gen"
for program in "$tool" "$generate"; do
  [ -x "$program" ] || { echo "render.sh: $program is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$generate" binary "$work/large.stl" 2000000
"$generate" binary "$work/small.stl" 1000

# The median wall time of runs fresh processes of the command, in milliseconds.
median_ms() {
  local times=() start end
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s%N)
    times+=("$(( (end - start) / 1000 ))")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

cat "$work/large.stl" "$work/small.stl" > /dev/null  # into the page cache
echo "zevastl render beside zevastl info, median of $runs fresh processes ($(nproc) cores)"
printf '%-22s %12s %12s %8s  %s\n' "model" "info ms" "render ms" "ratio" "goal"
for size in large small; do
  info=$(median_ms "$tool" info "$work/$size.stl")
  render=$(median_ms "$tool" render "$work/$size.stl" "$work/$size.png")
  ratio=$(awk -v r="$render" -v i="$info" 'BEGIN { printf "%.2f", r / i }')
  if [ "$size" = large ]; then
    printf '%-22s %12s %12s %8s  %s\n' "2,000,000 facets" "$info" "$render" "$ratio" "render <= 2 x info"
  else
    printf '%-22s %12s %12s %8s  %s\n' "1,000 facets" "$info" "$render" "$ratio" "render <= 30 ms"
  fi
done
render1=$(median_ms "$tool" render -j 1 "$work/large.stl" "$work/large-1.png")
printf '%-22s %12s %12s %8s  %s\n' "2,000,000, -j 1" "" "$render1" "" "one thread"
