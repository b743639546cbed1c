#!/usr/bin/env bash
# Memory soak: runs the real application with a conversion session on a private Xvfb (a desk and
# wide glasses, the session started by auto-start) for MINUTES minutes and records its resident
# memory every SAMPLE seconds, then quits it with SIGTERM.
#
#   scripts/soak-rss.sh [BINARY] [MINUTES] [OUT_DIR]
#     BINARY   default build/ovistra (copy it with its resources/ folder first when you keep
#              building while the soak runs)
#     MINUTES  default 30
#     OUT_DIR  default a new folder under /tmp; gets rss.csv (seconds, VmRSS kB, VmHWM kB,
#              threads, fds), the application's log and its standard output and error
#   SAMPLE=10 (seconds between samples)   EXTRA_SETTINGS='"movieSync": true' (JSON members)
#   MOTION=1 (default): ffplay plays a moving test picture (testsrc2, 30 fps) over the desk, so
#   that every frame is new, as with a film; MOTION=0 leaves the desk still (the capture then
#   delivers about one frame a second).
#
# Prints the resident memory at 1, 10, 20 and 30 minutes (those within the run) at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
binary=$(realpath "${1:-$here/../build/ovistra}")
minutes=${2:-30}
out=${3:-$(mktemp -d /tmp/ovistra-soak.XXXXXX)}
sample=${SAMPLE:-10}
mkdir -p "$out"
started_pids=()
tmp=$(mktemp -d)
app_pid=""
# shellcheck source=scripts/session-services.sh
source "$here/session-services.sh"

trap stop_app_and_started EXIT INT TERM

# shellcheck source=scripts/xvfb.sh
source "$here/xvfb.sh"
start_xvfb soak
export DISPLAY=$xvfb_display
xrandr --setmonitor Desk 1920/508x1080/286+0+0 none
xrandr --setmonitor XREAL-One 3840/1016x1080/286+1920+0 none

start_session_bus
start_pulse soak_speakers
[ -z "$pulse_server" ] || export PULSE_SERVER=$pulse_server

if [ "${MOTION:-1}" = 1 ]; then
  SDL_AUDIODRIVER=dummy ffplay -loglevel error -an -noborder -left 0 -top 0 -x 1920 -y 1080 \
    -f lavfi -i "testsrc2=size=1920x1080:rate=30" >"$tmp/ffplay.log" 2>&1 &
  started_pids+=($!)
fi

home=$out/home
rm -rf "$home"
mkdir -p "$home/config/Ovistra" "$home/state" "$home/data"
cat >"$home/config/Ovistra/settings.json" <<JSON
{"autoStartEnabled": true, "advancedMode": true, "guideDialogEnabled": false,
 "launchReminderSuppressed": true, "hotkeysEnabled": true,
 "sourceKey": "0-0-0-Desk", "outputKey": "0-0-0-XREAL-One", "depthQuality": "fast"
 ${EXTRA_SETTINGS:+, $EXTRA_SETTINGS}}
JSON
XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" XDG_DATA_HOME="$home/data" \
  "$binary" >"$out/stdout" 2>"$out/stderr" &
app_pid=$!
log="$home/state/Ovistra/ovistra.log"
for _ in $(seq 1 600); do
  grep -q "status: running" "$log" 2>/dev/null && break
  kill -0 "$app_pid" 2>/dev/null || { echo "soak: the application ended before a session ran" >&2; exit 1; }
  sleep 0.1
done
grep -q "status: running" "$log" || { echo "soak: no session started within 60 s" >&2; exit 1; }
echo "soak: pid $app_pid, session running; sampling every ${sample} s for ${minutes} min into $out"

echo "seconds,rss_kb,hwm_kb,threads,fds" >"$out/rss.csv"
start=$(date +%s)
end=$((start + minutes * 60))
while :; do
  now=$(date +%s)
  [ -r "/proc/$app_pid/status" ] || { echo "soak: the application ended at $((now - start)) s" >&2; exit 1; }
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status")
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$app_pid/status")
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$app_pid/status")
  fds=$(ls "/proc/$app_pid/fd" | wc -l)
  echo "$((now - start)),$rss,$hwm,$threads,$fds" >>"$out/rss.csv"
  [ "$now" -ge "$end" ] && break
  sleep "$sample"
done

kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=""
cp "$log" "$out/ovistra.log" 2>/dev/null || true
echo "soak: exit status $status"
for m in 1 10 20 30; do
  [ "$m" -le "$minutes" ] || continue
  awk -F, -v t=$((m * 60)) 'NR > 1 && $1 <= t {row = $0} END {split(row, f, ","); if (row != "")
    printf "soak: %2d min  RSS %d MB\n", t / 60, f[2] / 1024}' "$out/rss.csv"
done
