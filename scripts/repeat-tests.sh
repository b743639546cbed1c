#!/usr/bin/env bash
# Runs test cases many times, pinned to a few CPUs, once on idle CPUs and once beside busy loops
# on the same CPUs: a race between threads can need either to show (an idle machine runs a
# thread the moment it is woken; a loaded one lets another run first). Nothing is retried: the
# first failure of a case is reported, with its output.
#
#   scripts/repeat-tests.sh [-b BUILD] [-n N] [-c CPUS] [-m idle|loaded|both] [-g] [-- SELECTION]
#
#   -b BUILD   the build folder (default: build)
#   -n N       repeats of each case (default: 20)
#   -c CPUS    the CPUs to pin to, as taskset takes them (default: 0,1)
#   -m MODE    idle, loaded or both (default: both)
#   -g         one process per test executable with --gtest_repeat=N --gtest_shuffle (quick; the
#              cases of an executable share the process, in a new order each repeat) instead of
#              one ctest run of each case N times (`ctest --repeat until-fail:N`)
#   SELECTION  ctest's selection of cases: -R REGEX, -E REGEX, -L LABEL (default: every case)
#
# The runs go through scripts/run-tests.sh, so the cases get the X servers, buses and folders of
# `make test`. Example: every case of the engine tests, 1,000 times each way on CPUs 2 and 3:
#   scripts/repeat-tests.sh -c 2,3 -n 1000 -g -- -L '^ovistra_engine_tests$'
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
repeats=20
cpus=0,1
mode=both
gtest=false
while getopts "b:n:c:m:g" opt; do
  case $opt in
    b) build_dir=$OPTARG ;;
    n) repeats=$OPTARG ;;
    c) cpus=$OPTARG ;;
    m) mode=$OPTARG ;;
    g) gtest=true ;;
    *) sed -n '2,21p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ "${1:-}" = "--" ] && shift
case $mode in
  idle) modes=(idle) ;;
  loaded) modes=(loaded) ;;
  both) modes=(idle loaded) ;;
  *) echo "repeat-tests: -m takes idle, loaded or both" >&2; exit 2 ;;
esac
if [ ! -f "$build_dir/CTestTestfile.cmake" ]; then
  echo "repeat-tests: $build_dir is not a built tree (make build first)" >&2
  exit 2
fi

# One busy loop per CPU of the set, pinned to it.
cpu_list() {
  local part
  for part in ${cpus//,/ }; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
jobs=$(cpu_list | wc -l)
loops=()
stop_loops() {
  local pid
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
  loops=()
}
trap stop_loops EXIT INT TERM

failed=()
for m in "${modes[@]}"; do
  if [ "$m" = loaded ]; then
    for cpu in $(cpu_list); do
      taskset -c "$cpu" bash -c 'while :; do :; done' &
      loops+=($!)
    done
  fi
  echo "repeat-tests: $m, $repeats repeats on CPUs $cpus$([ "$m" = loaded ] && echo ", beside $jobs busy loops")"
  started=$SECONDS
  status=0
  if $gtest; then
    taskset -c "$cpus" bash scripts/run-tests.sh "$build_dir" "$jobs" --exec \
      python3 "$PWD/scripts/repeat_gtest.py" "$repeats" "$@" || status=$?
  else
    taskset -c "$cpus" bash scripts/run-tests.sh "$build_dir" "$jobs" \
      --repeat "until-fail:$repeats" "$@" || status=$?
  fi
  stop_loops
  echo "repeat-tests: $m: $([ $status -eq 0 ] && echo passed || echo FAILED) in $((SECONDS - started)) s"
  [ $status -eq 0 ] || failed+=("$m")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "repeat-tests: failed when ${failed[*]}" >&2
  exit 1
fi
