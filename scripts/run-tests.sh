#!/usr/bin/env bash
# Runs ctest in the build folder. When no X display is set it starts a private
# `Xvfb -noreset +extension RANDR` on a free display number (chosen by Xvfb itself through
# -displayfd), a private D-Bus session bus when none is set, and a private PulseAudio server; it
# stops what it started.
set -euo pipefail

build_dir=${1:-build}
jobs=${2:-$(nproc)}
shift $(( $# < 2 ? $# : 2 ))  # the rest goes to ctest (e.g. -R to pick tests)
# `--exec COMMAND...` runs COMMAND in the build folder, with the same servers and folders,
# instead of ctest (scripts/repeat-tests.sh runs test executables this way).
exec_command=()
if [ "${1:-}" = "--exec" ]; then
  shift
  exec_command=("$@")
  set --
fi
started_pids=()
# Whether the user that cases give work to as root (uid 65534) can enter the folder `$1`.
others_can_enter() { setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$1" 2>/dev/null; }
# Both under the caller's TMPDIR (mktemp's own choice), before it is replaced below; run_tmp moves
# where other users can reach it when they cannot reach that.
tmp=$(mktemp -d)
run_tmp=$(mktemp -d)

# shellcheck source=scripts/session-services.sh
source "$(dirname "$0")/session-services.sh"
trap 'stop_started; rm -rf "$run_tmp"' EXIT INT TERM

# The run's own temporary folder, for everything it starts: the servers below, the tests and the
# applications they launch. Without XDG_RUNTIME_DIR (ssh, su, a container) the user's own Ovistra
# keeps its one-instance lock in $TMPDIR/runtime-<user>, where every launch looks for one: with the
# caller's TMPDIR, the tests' launches found that instance, brought it forward and ended instead of
# running. Open to all as /tmp is (sticky), since as root some cases give part of their work to
# another user (uid 65534), which must also reach it: where it cannot pass the caller's TMPDIR (one
# inside a folder only its owner may enter, as in a private home), the folder is made in the first
# shared temporary folder it can pass instead. The servers' sockets and logs stay in `tmp`, which
# is the caller's alone.
chmod 1777 "$run_tmp"
if [ "$(id -u)" -eq 0 ] && ! others_can_enter "$run_tmp"; then
  for shared in /tmp /var/tmp /dev/shm; do
    if others_can_enter "$shared"; then
      rmdir "$run_tmp"
      run_tmp=$(mktemp -d -p "$shared")
      chmod 1777 "$run_tmp"
      echo "run-tests: other users cannot pass the caller's TMPDIR; the run's is $run_tmp"
      break
    fi
  done
fi
export TMPDIR=$run_tmp

# A home and a cache folder of the run's own, for every process it starts: the libraries the
# application loads keep caches under them (POCL's kernels, OpenCV's OpenCL programs, Mesa's
# shaders), and a run once left all three in the home of the user who ran it. The caller's X
# authority stays reachable for a display of the caller's own.
if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-/nonexistent}/.Xauthority" ]; then
  export XAUTHORITY=$HOME/.Xauthority
fi
mkdir -m 700 "$tmp/home" "$tmp/cache"
export HOME="$tmp/home" XDG_CACHE_HOME="$tmp/cache"

# shellcheck source=scripts/xvfb.sh
source "$(dirname "$0")/xvfb.sh"

if [ -z "${DISPLAY:-}" ]; then
  start_xvfb shared
  export DISPLAY=$xvfb_display
  echo "run-tests: private Xvfb on $DISPLAY"
fi

# Tests that change the monitors or the gamma ramps, or read back what the screen shows, get an
# X server of their own (always, so they never touch a developer's real displays): windows that
# other tests map at the same time would otherwise cover the pixels they check.
start_xvfb exclusive
export OVISTRA_EXCLUSIVE_DISPLAY=$xvfb_display
echo "run-tests: exclusive Xvfb for monitor and pixel tests on $OVISTRA_EXCLUSIVE_DISPLAY"

# Tests that need several CRTCs (pointer confinement, per-CRTC gamma, mode sets, EDIDs, a primary
# output) get a real Xorg with the dummy driver; they skip when it cannot start here.
# shellcheck source=scripts/xorg-dummy.sh
source "$(dirname "$0")/xorg-dummy.sh"
start_xorg_dummy
if [ -n "$xorg_display" ]; then
  export OVISTRA_XORG_DISPLAY=$xorg_display
  echo "run-tests: Xorg (dummy driver) for multi-CRTC tests on $OVISTRA_XORG_DISPLAY"
fi

start_session_bus

# The sound tests play into and capture from a PulseAudio server of their own.
start_pulse test_speakers
if [ -n "$pulse_server" ]; then
  export OVISTRA_TEST_PULSE_SERVER=$pulse_server
  echo "run-tests: private PulseAudio on $OVISTRA_TEST_PULSE_SERVER"
fi

# Tests write their screenshots here; look at them.
export OVISTRA_TEST_OUTPUT="$(cd "$build_dir" && pwd)/test-output"
mkdir -p "$OVISTRA_TEST_OUTPUT"
# Keep the tests' own settings, logs and caches away from the user's, and the runtime folder (the
# application's one-instance lock) too; tests that launch the application give each run its own.
mkdir -m 700 "$tmp/runtime"
export XDG_CONFIG_HOME="$tmp/config" XDG_STATE_HOME="$tmp/state" XDG_DATA_HOME="$tmp/data" \
  XDG_RUNTIME_DIR="$tmp/runtime"

cd "$build_dir"
if [ ${#exec_command[@]} -gt 0 ]; then
  "${exec_command[@]}"
else
  ctest --output-on-failure -j "$jobs" "$@"
fi
