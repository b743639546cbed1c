# Sourced by the scripts that need a private X server. The caller provides `tmp` (a scratch
# folder) and the array `started_pids` (what it stops on exit).

# Starts `Xvfb -noreset +extension RANDR` on a display number Xvfb picks itself; sets
# xvfb_display to ":N". An optional second argument is the screen size (default 5760x1080).
start_xvfb() {
  local name=$1 size=${2:-5760x1080}
  exec 3>"$tmp/$name.displayfd"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -noreset +extension RANDR -nolisten tcp \
    >"$tmp/$name.log" 2>&1 &
  started_pids+=($!)
  exec 3>&-
  for _ in $(seq 1 100); do
    [ -s "$tmp/$name.displayfd" ] && break
    sleep 0.1
  done
  if [ ! -s "$tmp/$name.displayfd" ]; then
    echo "run-tests: Xvfb did not start" >&2
    cat "$tmp/$name.log" >&2
    exit 1
  fi
  xvfb_display=":$(head -n1 "$tmp/$name.displayfd" | tr -d '[:space:]')"
}
