#!/usr/bin/env bash
# Runs the benchmarks on a private `Xvfb -noreset +extension RANDR` (never the developer's own
# displays) with the monitors the capture benchmarks need: a 1920x1080 source at the left, a
# 3840x1080 output beside it and a 3840x2160 source below them (the scaled capture path),
# defined with `xrandr --setmonitor`. Stops what it started.
set -euo pipefail

bench=${1:-build/bench/ovistra_bench}
shift $(( $# < 1 ? $# : 1 ))  # the rest goes to the benchmark (e.g. --benchmark_filter=...)
started_pids=()
tmp=$(mktemp -d)

cleanup() {
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

# shellcheck source=scripts/xvfb.sh
source "$(dirname "$0")/xvfb.sh"
start_xvfb bench 5760x3240
export DISPLAY=$xvfb_display
xrandr --setmonitor OVB-SRC 1920/508x1080/286+0+0 none
xrandr --setmonitor OVB-OUT 3840/1016x1080/286+1920+0 none
xrandr --setmonitor OVB-4K 3840/1016x2160/572+0+1080 none
echo "run-bench: private Xvfb on $DISPLAY with a 1920x1080 source, a 3840x1080 output and a 3840x2160 source"

# The depth networks users bring, at full size, for the CPU-against-OpenCL benchmarks: exported
# by torch with random weights (a forward pass costs the same whatever the weights) and prepared
# once into the build tree; needs Debian's python3-torch. Without a GPU, OpenCV's OpenCL device
# is a CPU driver (pocl), which OpenCV DNN takes only when told to.
networks="$(cd "$(dirname "$bench")" && pwd)/networks"
python=/usr/bin/python3; [ -x "$python" ] || python=python3
scripts="$(cd "$(dirname "$0")" && pwd)"
checker="$(cd "$(dirname "$bench")/.." && pwd)/ovistra-check-depth-model"
for spec in vit-s-dpt=vit-dpt:full:518x294:16 cnn-small=cnn:full:256x256:13; do
  name=${spec%%=*}
  if [ ! -f "$networks/$name.onnx" ]; then
    echo "run-bench: exporting and preparing $name (once)"
    "$python" "$scripts/export-depth-networks.py" --out "$networks/export" --model "$spec" --threads 3 2>/dev/null
    "$python" "$scripts/prepare-depth-model.py" "$networks/export/$name.onnx" --out "$networks/$name.onnx" \
      --checker "$checker"
  fi
done
export OVISTRA_BENCH_NETWORKS="$networks"
export OPENCV_OPENCL_DEVICE="${OPENCV_OPENCL_DEVICE-:GPU|CPU:}"
export OPENCV_DNN_OPENCL_ALLOW_ALL_DEVICES="${OPENCV_DNN_OPENCL_ALLOW_ALL_DEVICES-1}"

# Keep the benchmarks' settings, logs and caches away from the user's.
export XDG_CONFIG_HOME="$tmp/config" XDG_STATE_HOME="$tmp/state" XDG_DATA_HOME="$tmp/data"
"$bench" "$@"
