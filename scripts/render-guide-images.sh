#!/usr/bin/env bash
# Redraws the guide's illustrations (resources/guide/<topic id>.png) from the control panel
# itself, after the panel or the topic table changed. Usage: scripts/render-guide-images.sh [build dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target ovistra-render-guide-images
rm -f "$root"/resources/guide/*.png
QT_QPA_PLATFORM=offscreen "$build/tests/ovistra-render-guide-images" "$root/resources/guide"
