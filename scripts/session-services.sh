# Sourced by the scripts that run the application or its tests. The caller provides `tmp` (a
# scratch folder) and the array `started_pids` (what it stops on exit).

# Stops what the script started (the servers below, its X servers) and removes `tmp`.
stop_started() {
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${started_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}

# Ends the application a script started (its process id in `app_pid`, empty when none) with its
# own quit, then what the script started.
stop_app_and_started() {
  if [ -n "${app_pid:-}" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  stop_started
}

# Starts a private D-Bus session bus when none is set and exports DBUS_SESSION_BUS_ADDRESS.
start_session_bus() {
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-daemon >/dev/null; then
    dbus-daemon --session --fork --nopidfile --print-address=4 --print-pid=5 4>"$tmp/dbus.addr" 5>"$tmp/dbus.pid"
    export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$tmp/dbus.addr")
    started_pids+=($(head -n1 "$tmp/dbus.pid"))
  fi
}

# Starts a private PulseAudio server whose default output is a null sink (named by the first
# argument) standing in for the speakers; the user's own sound server is never used. Sets
# pulse_server to its address ("unix:..."), or leaves it empty without pulseaudio.
start_pulse() {
  local sink=$1
  pulse_server=""
  command -v pulseaudio >/dev/null || return 0
  mkdir -p "$tmp/pulse/home" "$tmp/pulse/runtime"
  HOME="$tmp/pulse/home" XDG_RUNTIME_DIR="$tmp/pulse/runtime" pulseaudio -n --daemonize=no \
    --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --load="module-native-protocol-unix socket=$tmp/pulse/native auth-anonymous=1" \
    --load="module-null-sink sink_name=$sink" >"$tmp/pulse/log" 2>&1 &
  started_pids+=($!)
  for _ in $(seq 100); do [ -S "$tmp/pulse/native" ] && break; sleep 0.1; done
  pulse_server="unix:$tmp/pulse/native"
}
