# Sourced by the scripts that start test X servers. The caller provides `tmp` (a scratch folder)
# and the array `started_pids` (what it stops on exit).
#
# Xvfb has one CRTC over its whole framebuffer, so pointer confinement, per-CRTC gamma, mode
# sets, EDID recognition and a primary output cannot be shown on it. A real Xorg with the dummy
# video driver can: 16 outputs (DUMMY0…DUMMY15), one CRTC each, lit and placed through RandR,
# without a GPU or a virtual terminal.

# Starts such a server on a display number Xorg picks itself; sets xorg_display to ":N", or
# leaves it empty (with a message) where Xorg or its dummy driver is missing or cannot start
# (a developer machine without them, or a user the Xorg wrapper does not let start a server).
start_xorg_dummy() {
  xorg_display=""
  local xorg
  xorg=$(command -v Xorg || true)
  if [ -z "$xorg" ] || ! ls /usr/lib/xorg/modules/drivers/dummy_drv.so >/dev/null 2>&1; then
    echo "run-tests: no Xorg with the dummy driver (xserver-xorg-core, xserver-xorg-video-dummy); the multi-CRTC tests skip" >&2
    return 0
  fi
  # VideoRam bounds the framebuffer (here 256 MB: 7680x2880 and then some); the sync ranges
  # accept any mode a test adds.
  cat >"$tmp/xorg-dummy.conf" <<'CONF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 7680 2880
  EndSubSection
EndSection
CONF
  exec 3>"$tmp/xorg.displayfd"
  "$xorg" -displayfd 3 -config "$tmp/xorg-dummy.conf" -noreset -nolisten tcp \
    -logfile "$tmp/xorg-dummy.log" >"$tmp/xorg-dummy.out" 2>&1 &
  local pid=$!
  exec 3>&-
  for _ in $(seq 1 100); do
    [ -s "$tmp/xorg.displayfd" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$tmp/xorg.displayfd" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "run-tests: Xorg with the dummy driver did not start; the multi-CRTC tests skip" >&2
    tail -n 5 "$tmp/xorg-dummy.out" "$tmp/xorg-dummy.log" >&2 2>/dev/null || true
    return 0
  fi
  started_pids+=("$pid")
  xorg_display=":$(head -n1 "$tmp/xorg.displayfd" | tr -d '[:space:]')"
}
