#!/usr/bin/env bash
# Redraws the start-check dialog illustrations into resources/assets/images/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -O1 -fPIC "$root/scripts/illustrations/draw-illustrations.cpp" -o "$tmp/draw" \
  $(pkg-config --cflags --libs Qt6Gui)
mkdir -p "$root/resources/assets/images"
"$tmp/draw" "$root/resources/assets/images"
