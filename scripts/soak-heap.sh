#!/usr/bin/env bash
# Heap soak: runs the real application on a private X server and makes COUNT changes of each kind
# a user makes, through XTest (keys and clicks as a user makes them), printing the heap every 100
# changes. The heap is the resident size of the process's [heap] and unnamed anonymous mappings
# (from /proc/PID/smaps), what grows when something the application allocates is never freed;
# the libraries' mapped files and the shared memory of the capture are left out.
#
#   scripts/soak-heap.sh [BINARY] [COUNT] [OUT_DIR]
#     BINARY   default build/ovistra (copy it with its resources/ folder first when you keep
#              building while the soak runs)
#     COUNT    changes of each kind, default 1000
#     OUT_DIR  default a new folder under /tmp; gets heap.csv (kind, changes, heap kB), the
#              application's log and its standard output and error
#   KINDS="..."  the kinds, in order (default all but plug):
#     depth-hotkey       Ctrl+Alt+] five times, then Ctrl+Alt+[ five times, and so on
#     depth-slider       the Depth slider clicked at two places in turn
#     convergence-slider the Convergence slider clicked at two places in turn (its Auto turned
#                        off before, and on again after)
#     preset             the General and Still Image presets in turn
#     mode               Basic and Advanced in turn
#     guide              the guide's switch in the header
#     language           EN and ไทย in turn
#     settings           the gear, then Back
#     settings-pages     the settings open: About, Report a Problem, General and its Keyboard
#                        Shortcuts tab in turn
#     remote-tab         the settings open, the Remote Screen tab and the General tab in turn
#     conversion         Ctrl+Alt+S: a conversion started and stopped on the glasses
#     plug               a third display plugged and unplugged on a real Xorg with the dummy
#                        driver (a run of its own, on that server; each change waits for the
#                        application to read the new arrangement)
#   WARMUP=20 (changes of each kind before its first sample)   PACE=0.4 (seconds a click's
#   change is given: the panel's animated layout changes take 220–280 ms)
#   SHOTS=1: a picture of the panel after each of the first two changes of each kind, to see that
#   the clicks land (OUT_DIR/KIND-N.png).
#   HEAPTRACK=1: the application runs under heaptrack (its profile lands in OUT_DIR; read it with
#   heaptrack_print while it runs or after a SIGKILL: what is freed only at exit still counts).
#
# The clicks land where the panel's controls are at its fitted scale on a 1920×1080 desk (the
# positions below are the panel's at 1x, from the window's top left, or from its top right where
# negative), so the desk is that size. A summary of each kind's growth is printed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
binary=$(realpath "${1:-$here/../build/ovistra}")
count=${2:-1000}
out=${3:-$(mktemp -d /tmp/ovistra-heap.XXXXXX)}
kinds=${KINDS:-depth-hotkey depth-slider convergence-slider preset mode guide language settings settings-pages remote-tab conversion}
warmup=${WARMUP:-20}
pace=${PACE:-0.4}
mkdir -p "$out"
started_pids=()
tmp=$(mktemp -d)
app_pid=""
# shellcheck source=scripts/session-services.sh
source "$here/session-services.sh"
# shellcheck source=scripts/xvfb.sh
source "$here/xvfb.sh"
# shellcheck source=scripts/xorg-dummy.sh
source "$here/xorg-dummy.sh"

trap stop_app_and_started EXIT INT TERM

heap_kb() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / { take = (NF == 5 || $6 == "[heap]") }
       take && /^Rss:/ { sum += $2 } END { print sum + 0 }' "/proc/$app_pid/smaps"
}

log=""
lines() {
  local c
  c=$(grep -c -- "$1" "$log" 2>/dev/null) || c=0
  echo "${c:-0}"
}
# Waits until the log has N lines with TEXT (at most 20 s).
wait_lines() {
  local text=$1 n=$2
  for _ in $(seq 1 400); do
    [ "$(lines "$text")" -ge "$n" ] && return 0
    kill -0 "$app_pid" 2>/dev/null || { echo "soak: the application ended" >&2; exit 1; }
    sleep 0.05
  done
  echo "soak: no ${n}th \"$text\" line within 20 s" >&2
  exit 1
}

window=""
scale=1
# The panel's window and its place: wx wy ww (pixels).
locate() {
  window=$(xdotool search --onlyvisible --pid "$app_pid" --name "^Ovistra" 2>/dev/null | head -n1)
  read -r wX wY wWIDTH < <(xdotool getwindowgeometry --shell "$window" |
    awk -F= '/^X=/ { x = $2 } /^Y=/ { y = $2 } /^WIDTH=/ { w = $2 } END { print x, y, w }')
}
# Clicks the panel at (x, y) of its 1x layout; a negative x counts from the window's right edge.
click() {
  locate
  local x=$1 y=$2
  if [ "$x" -lt 0 ]; then
    x=$(awk -v w="$wWIDTH" -v s="$scale" -v x="$x" 'BEGIN { printf "%d", w + x * s }')
  else
    x=$(awk -v s="$scale" -v x="$x" 'BEGIN { printf "%d", x * s }')
  fi
  y=$(awk -v s="$scale" -v y="$y" 'BEGIN { printf "%d", y * s }')
  xdotool mousemove $((wX + x)) $((wY + y)) click 1
  sleep "$pace"
}
key() { xdotool key --clearmodifiers "$1"; }
# The desk as it is now, to OUT_DIR/NAME.png.
shot() {
  locate
  ffmpeg -loglevel error -y -f x11grab -video_size "${wWIDTH}x1080" -i "$DISPLAY+$wX,$wY" \
    -frames:v 1 "$out/$1.png" || true
}

depth_keys=0
conversions=0
# Change number N (from 1) of KIND.
change() {
  local kind=$1 n=$2
  case $kind in
    depth-hotkey)
      if [ $(((n - 1) / 5 % 2)) = 0 ]; then key ctrl+alt+bracketright; else key ctrl+alt+bracketleft; fi
      depth_keys=$((depth_keys + 1))
      wait_lines "hotkey: depth" "$depth_keys"
      ;;
    depth-slider) if [ $((n % 2)) = 1 ]; then click 1120 249; else click 953 249; fi ;;
    convergence-slider) if [ $((n % 2)) = 1 ]; then click 1000 425; else click 1150 425; fi ;;
    preset) if [ $((n % 2)) = 1 ]; then click 735 188; else click 535 188; fi ;;
    mode) if [ $((n % 2)) = 1 ]; then click 126 137; else click 314 137; fi ;;
    guide) click -158 35 ;;
    language) if [ $((n % 2)) = 1 ]; then click -202 35; else click -236 35; fi ;;
    settings) if [ $((n % 2)) = 1 ]; then click -32 35; else click 60 145; fi ;;
    settings-pages)
      case $((n % 4)) in
        1) click 88 434 ;; 2) click 120 474 ;; 3) click 94 234 ;; 0) click 532 205 ;;
      esac
      ;;
    remote-tab) if [ $((n % 2)) = 1 ]; then click 671 205; else click 394 205; fi ;;
    conversion)
      key ctrl+alt+s
      conversions=$((conversions + 1))
      if [ $((n % 2)) = 1 ]; then
        wait_lines "status: running" $(((conversions + 1) / 2 + running0))
      else
        wait_lines "hotkey: stop" $((conversions / 2))
        wait_lines "status: idle" $((conversions / 2 + idle0))
      fi
      ;;
    plug)
      if [ $((n % 2)) = 1 ]; then
        xrandr --output DUMMY2 --mode soak1280x720 --pos 5760x0
      else
        xrandr --output DUMMY2 --off
      fi
      # Each arrangement the application reads logs its displays again; it reads one only once
      # the changes have settled (800 ms).
      wait_lines "display: DUMMY0" $((n + 1))
      ;;
  esac
}

# Before and after a kind: what it needs open or closed.
enter() {
  case $1 in
    settings-pages | remote-tab) click -32 35 ;;
    convergence-slider) click 898 425 ;;
  esac
}
leave() {
  case $1 in
    settings-pages) click 94 234 && click 60 145 ;;
    remote-tab) click 394 205 && click 60 145 ;;
    convergence-slider) click 898 425 ;;
  esac
}

start_app() {
  local home=$out/home-$1
  rm -rf "$home"
  mkdir -p "$home/config/Ovistra" "$home/state" "$home/data" "$home/cache" "$home/run" "$home/tmp"
  chmod 700 "$home/run" "$home/tmp"
  cat >"$home/config/Ovistra/settings.json" <<JSON
{"advancedMode": true, "guideDialogEnabled": false, "launchReminderSuppressed": true,
 "hotkeysEnabled": true, "sourceKey": "0-0-0-Desk", "outputKey": "0-0-0-XREAL-One",
 "depthQuality": "fast"}
JSON
  local runner=()
  [ "${HEAPTRACK:-0}" = 1 ] && runner=(heaptrack -o "$out/heaptrack-$1")
  XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp" HOME="$home" \
    "${runner[@]}" "$binary" >"$out/stdout-$1" 2>"$out/stderr-$1" &
  app_pid=$!
  log="$home/state/Ovistra/ovistra.log"
  wait_lines "screen-fit:" 1
  wait_lines "hotkey: registered" 1
  if [ ${#runner[@]} -gt 0 ]; then
    # heaptrack's child is the application.
    for _ in $(seq 1 100); do
      child=$(pgrep -P "$app_pid" -f "$binary" | head -n1 || true)
      [ -n "$child" ] && break
      sleep 0.1
    done
    app_pid=$child
  fi
  scale=$(sed -n 's/.*screen-fit: .* scale \([0-9.]*\).*/\1/p' "$log" | tail -n1)
  sleep 1
  echo "soak: pid $app_pid on $DISPLAY, panel at scale $scale"
}

stop_app() {
  # Under heaptrack, killed: what the exit would free is still what the run kept.
  if [ "${HEAPTRACK:-0}" = 1 ]; then kill -KILL "$app_pid"; else kill -TERM "$app_pid"; fi
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

run_kinds() {
  for kind in "$@"; do
    running0=$(lines "status: running")
    idle0=$(lines "status: idle")
    enter "$kind"
    for n in $(seq 1 "$warmup"); do
      change "$kind" "$n"
      [ "${SHOTS:-0}" = 1 ] && [ "$n" -le 2 ] && shot "$kind-$n"
    done
    local base
    base=$(heap_kb)
    echo "$kind,0,$base" >>"$out/heap.csv"
    printf 'soak: %-18s %5d changes  heap %7d kB\n' "$kind" 0 "$base"
    for n in $(seq 1 "$count"); do
      change "$kind" $((warmup + n))
      if [ $((n % 100)) = 0 ] || [ "$n" = "$count" ]; then
        sleep 0.5
        local now
        now=$(heap_kb)
        echo "$kind,$n,$now" >>"$out/heap.csv"
        printf 'soak: %-18s %5d changes  heap %7d kB  %+6d kB\n' "$kind" "$n" "$now" $((now - base))
      fi
    done
    leave "$kind"
  done
}

echo "kind,changes,heap_kb" >"$out/heap.csv"
xvfb_kinds=()
plug=0
for k in $kinds; do
  if [ "$k" = plug ]; then plug=1; else xvfb_kinds+=("$k"); fi
done

start_session_bus
start_pulse soak_speakers
[ -z "$pulse_server" ] || export PULSE_SERVER=$pulse_server

if [ ${#xvfb_kinds[@]} -gt 0 ]; then
  start_xvfb soak
  export DISPLAY=$xvfb_display
  xrandr --setmonitor Desk 1920/508x1080/286+0+0 none
  xrandr --setmonitor XREAL-One 3840/1016x1080/286+1920+0 none
  start_app xvfb
  run_kinds "${xvfb_kinds[@]}"
  cp "$log" "$out/ovistra-xvfb.log"
  stop_app
fi

if [ "$plug" = 1 ]; then
  start_xorg_dummy
  [ -n "$xorg_display" ] || { echo "soak: no Xorg with the dummy driver for the plug kind" >&2; exit 1; }
  export DISPLAY=$xorg_display
  xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary
  xrandr --newmode 3840x1080 267.00 3840 3888 3920 4000 1080 1083 1093 1112 +hsync -vsync 2>/dev/null || true
  xrandr --addmode DUMMY1 3840x1080
  xrandr --newmode soak1280x720 74.25 1280 1390 1430 1650 720 725 730 750 +hsync +vsync
  xrandr --addmode DUMMY2 soak1280x720
  xrandr --output DUMMY1 --mode 3840x1080 --pos 1920x0
  start_app xorg
  run_kinds plug
  cp "$log" "$out/ovistra-xorg.log"
  stop_app
fi

echo "soak: heap growth after the warm-up, per kind (kB over the changes; bytes a change):"
awk -F, 'NR > 1 { if ($2 == 0) base[$1] = $3; last[$1] = $3; n[$1] = $2; if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 } }
  END { for (i = 1; i <= k; i++) { c = order[i]; d = last[c] - base[c];
    printf "soak: %-18s %+7d kB over %5d  (%+.0f B a change)\n", c, d, n[c], n[c] ? d * 1024 / n[c] : 0 } }' \
  "$out/heap.csv"
echo "soak: results in $out"
