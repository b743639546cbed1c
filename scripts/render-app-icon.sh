#!/usr/bin/env bash
# Renders the application icon's PNG sizes (resources/icons/app/ovistra-<size>.png) from
# resources/icons/app/ovistra.svg, after the drawing changed. Usage: scripts/render-app-icon.sh [build dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target ovistra-render-app-icon
QT_QPA_PLATFORM=offscreen "$build/tests/ovistra-render-app-icon" \
  "$root/resources/icons/app/ovistra.svg" "$root/resources/icons/app"
