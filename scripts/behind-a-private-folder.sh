#!/usr/bin/env bash
# Runs a command (a run of the tests) where no user but root can reach this checkout, its build
# trees, HOME or TMPDIR: as in a clone inside a folder only its owner may enter (/root, a home of
# mode 0700). Run as root, some cases give part of their work to another user (uid 65534); such a
# case once launched the application from the build tree and a script from the checkout as that
# user, and failed in every private clone, while CI's clones, open to all, passed.
#
# In a mount namespace of its own, the checkout's parent folder is covered by an empty tmpfs of
# mode 0700 and everything that was in it (the checkout too) is bind-mounted back at its own path,
# so every absolute path stays the same (the build trees hold theirs) while another user can no
# longer pass that folder. HOME and TMPDIR are new folders inside it. The machine's mounts are not
# touched: the namespace's go with its last process.
#
# Only root needs this: without root the cases switch no users, so a user's run says so in one line
# and exits 0 without running the command. So does a checkout directly under /, which has no
# parent folder that could be covered.
# Usage: behind-a-private-folder.sh COMMAND [ARGS...]; exits with the command's status.
set -euo pipefail

if [ "${1:-}" != --in-namespace ]; then
  if [ $# -eq 0 ]; then
    echo "usage: behind-a-private-folder.sh COMMAND [ARGS...]" >&2
    exit 2
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "behind-a-private-folder: not root, so no case switches users; '$*' is not run"
    exit 0
  fi
  checkout=$(cd "$(dirname "$0")/.." && pwd -P)
  if [ "$(dirname "$checkout")" = / ]; then
    echo "behind-a-private-folder: the checkout $checkout is directly under /, which cannot be" \
      "covered; '$*' is not run"
    exit 0
  fi
  exec unshare --mount --propagation private -- "$BASH" "$0" --in-namespace "$checkout" "$@"
fi
checkout=$2
shift 2
parent=$(dirname "$checkout")

# The parent as it was, reached through this descriptor once the tmpfs covers its path. mount
# must not canonicalise a source under it: the link's text is the covered path.
exec 9<"$parent"
before=/proc/$$/fd/9
mount -t tmpfs -o mode=0700 behind-a-private-folder "$parent"
shopt -s nullglob dotglob
for entry in "$before"/*; do
  name=${entry##*/}
  if [ -L "$entry" ]; then
    cp -P "$entry" "$parent/$name"
  elif [ -d "$entry" ]; then
    mkdir "$parent/$name"
    mount --no-canonicalize --rbind "$entry" "$parent/$name"
  else
    touch "$parent/$name"
    mount --no-canonicalize --bind "$entry" "$parent/$name"
  fi
done
shopt -u nullglob dotglob
exec 9<&-

own=$(mktemp -d "$parent/.behind-a-private-folder.XXXXXX")
mkdir -m 700 "$own/home" "$own/tmp"
export HOME=$own/home TMPDIR=$own/tmp
# The working folder by its path again, through the mounts above.
cd "$PWD"
"$@"
