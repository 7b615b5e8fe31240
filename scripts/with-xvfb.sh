#!/usr/bin/env bash
# Runs a command on a virtual X screen of its own, with DISPLAY and
# XAUTHORITY set, and ends the screen with it.
#   with-xvfb.sh [-s 'SERVER ARGUMENTS'] COMMAND [ARGUMENT...]
# Unlike xvfb-run -a, which takes the first display number without a lock
# file and fails when another run takes it first, the server picks a free
# number itself (-displayfd): any number of runs may start at once.
set -euo pipefail
server_args=(-screen 0 1280x1024x24)
if [ "${1:-}" = -s ]; then
  read -ra server_args <<<"$2"
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: with-xvfb.sh [-s 'SERVER ARGUMENTS'] COMMAND [ARGUMENT...]" >&2; exit 2; }

# What a run that was killed left (its authority files) goes after a day.
find "${TMPDIR:-/tmp}" -maxdepth 1 -name 'with-xvfb.*' -user "$(id -u)" -mmin +1440 \
  -exec rm -rf {} + 2>/dev/null || true
dir=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")
server=
child=
cleanup() {
  if [ -n "$child" ]; then
    kill -TERM "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server takes every cookie of its authority file, whatever display the
# entry names; the client's file names the display the server chose.
cookie=$(mcookie)
touch "$dir/server-auth" "$dir/Xauthority" "$dir/display"
xauth -q -f "$dir/server-auth" add :0 . "$cookie"
# The server ends with this script even when it is killed outright.
setpriv --pdeathsig TERM Xvfb -displayfd 3 -auth "$dir/server-auth" -nolisten tcp \
  "${server_args[@]}" 3>"$dir/display" </dev/null >"$dir/server.log" 2>&1 &
server=$!
number=
for _ in $(seq 300); do
  # The server writes the number and a line end once it takes clients.
  if [ "$(wc -l <"$dir/display")" -ge 1 ]; then
    number=$(tr -dc 0-9 <"$dir/display")
    break
  fi
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$number" ]; then
  echo "with-xvfb.sh: the X server did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
xauth -q -f "$dir/Xauthority" add ":$number" . "$cookie"
export DISPLAY=":$number" XAUTHORITY="$dir/Xauthority"
# In the background, so that a TERM for this script is handled at once (and
# handed on to the command) rather than after the command has ended; its
# standard input stays this script's.
"$@" <&0 &
child=$!
status=0
wait "$child" || status=$?
child=
exit $status
