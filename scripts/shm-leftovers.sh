#!/usr/bin/env bash
# Runs a command (a run of the tests) and fails when it left System V shared memory behind: a
# segment nobody marked for removal outlives the process that made it, until the machine reboots
# (an application killed while the X server had not yet answered its attach once left 8 MB a
# time).
#
# The command runs in an IPC namespace of its own, so the only segments this check sees are those
# its own processes made; the X servers, session bus and sound server that scripts/run-tests.sh
# starts run in it too. An earlier version compared the machine's segments before and after the
# command: another program that made a segment during the run and ended (meaning it for a later
# process) was blamed, turned CI red and had its segment removed. When the command has ended, and
# before the namespace goes with this script, a segment that is not marked for removal and whose
# maker has ended is named with its size, id, attachments and maker, and the run fails. Nothing is
# removed: the namespace's segments are destroyed with it, when its last process ends. A segment
# whose maker still runs (a server the command left running: it can still remove it, and it keeps
# the namespace alive) and one whose maker is in a pid namespace this one cannot see (its pid
# shows as 0) are left alone.
#
# `unshare --ipc` needs CAP_SYS_ADMIN (root has it); without it a user namespace is made first,
# mapping the user to itself (not to root, so the tests run as the user they would run as without
# the check). Where neither can be made (user namespaces turned off,
# or a container's seccomp filter) it fails with a message instead of judging the machine's
# segments, which it cannot tell apart from other programs'.
# Usage: shm-leftovers.sh COMMAND [ARGS...]; exits with the command's status, or 1 for a leftover,
# or 125 when no namespace could be made.
set -euo pipefail

if [ "${1:-}" != --in-namespace ]; then
  if [ $# -eq 0 ]; then
    echo "usage: shm-leftovers.sh COMMAND [ARGS...]" >&2
    exit 2
  fi
  why=""
  for flags in "--ipc" "--user --map-current-user --ipc"; do
    # shellcheck disable=SC2086 # the flags are split on purpose
    if tried=$(unshare $flags true 2>&1); then
      # The host's namespace goes in, so that the part below can refuse to run in it.
      # shellcheck disable=SC2086
      exec unshare $flags -- "$BASH" "$0" --in-namespace "$(readlink /proc/self/ns/ipc)" "$@"
    fi
    why+="${why:+; }unshare $flags: ${tried:-failed}"
  done
  echo "shm-leftovers: cannot run '$*' in an IPC namespace of its own ($why). Run as root (with" \
    "CAP_SYS_ADMIN), or allow user namespaces (sysctl user.max_user_namespaces, and" \
    "kernel.unprivileged_userns_clone=1 where the kernel has it)." >&2
  exit 125
fi
host_namespace=$2
shift 2
if [ "$(readlink /proc/self/ns/ipc)" = "$host_namespace" ]; then
  echo "shm-leftovers: still in the machine's IPC namespace; not judging its segments" >&2
  exit 125
fi

# An X server the caller set up is outside this namespace: the X server would look the tests'
# segment ids up among the machine's segments, failing the attach or reaching another program's
# segment by the same id. Without DISPLAY, scripts/run-tests.sh starts its shared Xvfb in here.
unset DISPLAY

# id, mode (octal, with 01000 once marked for removal), bytes, creator pid, attachments; nothing
# on a kernel without System V IPC.
segments() {
  [ ! -r /proc/sysvipc/shm ] || awk 'NR > 1 { print $2, $3, $4, $5, $7 }' /proc/sysvipc/shm
}

# Names each segment's maker while it runs (its command line, and the test case it ran for), so
# that a leftover can be traced after its maker has ended. The check goes on without names where
# there is no folder for the record. The command is told where the record is
# (SHM_LEFTOVERS_RECORD), so that a case of the check's own can wait until its maker is named.
record=""
watcher=""
# The system's interpreter where there is one: a version manager's shim can take seconds to start.
python=python3
[ ! -x /usr/bin/python3 ] || python=/usr/bin/python3
if scratch=$(mktemp -d 2>/dev/null); then
  record=$scratch/makers
  "$python" "$(dirname "$0")/shm_makers.py" "$record" &
  watcher=$!
  for _ in $(seq 1000); do
    [ ! -e "$record" ] && kill -0 "$watcher" 2>/dev/null || break
    sleep 0.01
  done
fi
stop_watcher() {
  if [ -n "$watcher" ]; then
    kill -TERM "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    watcher=""
  fi
}
trap 'stop_watcher; [ -z "$record" ] || rm -rf "$scratch"' EXIT

status=0
SHM_LEFTOVERS_RECORD=$record "$@" || status=$?
stop_watcher

left=0
while read -r id mode bytes creator attached; do
  if [ "$creator" = 0 ] || [ -e "/proc/$creator" ] || (((8#$mode & 8#1000) != 0)); then
    continue
  fi
  maker="its maker ended before it could be named"
  if [ -n "$record" ]; then
    maker=$("$python" "$(dirname "$0")/shm_makers.py" "$record" --name "$id" "$creator")
  fi
  echo "shm-leftovers: '$*' left a shared-memory segment of $bytes bytes (id $id, $attached" \
    "attached) made by pid $creator, which has ended; $maker" >&2
  left=1
done < <(segments)

if [ "$status" -ne 0 ]; then
  exit "$status"
fi
exit "$left"
