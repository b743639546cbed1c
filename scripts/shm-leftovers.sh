#!/usr/bin/env bash
# Runs a command (a run of the tests) and fails when it left System V shared memory behind: a
# segment nobody marked for removal outlives the process that made it, until the machine reboots
# (an application killed while the X server had not yet answered its attach once left 8 MB a
# time). A segment that appeared during the command, whose maker has ended and that is not marked
# for removal is named with its size and maker and removed. Segments that were there before, those
# whose maker still runs (it can still remove them) and those made outside this pid namespace
# (their maker shows as 0) are left alone.
# Usage: shm-leftovers.sh COMMAND [ARGS...]; exits with the command's status, or 1 for a leftover.
set -euo pipefail

# id, mode (octal, with 01000 once marked for removal), bytes, creator pid, attachments; nothing
# on a kernel without System V IPC.
segments() {
  [ ! -r /proc/sysvipc/shm ] || awk 'NR > 1 { print $2, $3, $4, $5, $7 }' /proc/sysvipc/shm
}

before=$(segments | awk '{ print $1, $4 }')
status=0
"$@" || status=$?

left=0
while read -r id mode bytes creator attached; do
  if [ "$creator" = 0 ] || grep -qxF "$id $creator" <<<"$before" || [ -e "/proc/$creator" ] ||
    (((8#$mode & 8#1000) != 0)); then
    continue
  fi
  echo "shm-leftovers: '$*' left a shared-memory segment of $bytes bytes (id $id, $attached" \
    "attached) made by pid $creator, which has ended; removing it" >&2
  ipcrm -m "$id" || true
  left=1
done < <(segments)

if [ "$status" -ne 0 ]; then
  exit "$status"
fi
exit "$left"
