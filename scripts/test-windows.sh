#!/usr/bin/env bash
# Cross-builds the Windows program's libraries and tests with mingw-w64 into
# build-win and runs them under Wine, then takes and checks pictures of the
# display test, the score editor, its question, the ranking sender and the
# launcher.
#   scripts/test-windows.sh [extra cmake arguments]
# The tests run in lanes: each lane is an X screen of its own, a copy of the
# prepared Wine prefix and a Wine session kept running for the whole run.
# Tests that need a screen and a session to themselves take a lane from ctest
# (a "lane" resource, scripts/wine-lane.sh); the rest share one more lane.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-win
jobs=$(nproc)
lane_count=${ZT_WINE_LANE_COUNT:-4}
start=$(date +%s)
stage() { echo "windows: $1 ($(($(date +%s) - start)) s)"; }

# A Linux build beside it (scripts/test-all.sh makes one first) gives the
# generated data directory and the Linux half of the cross-program replay.
linux=()
if [ -x "$root/build/tools/zt-replaycheck/zt-replaycheck" ] && [ -d "$root/build/data/Zentropolium 1.3" ]; then
  linux=(-DZT_LINUX_BUILD_DIR="$root/build")
fi
cmake -S windows -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DZT_WERROR=ON -DZT_WINE_LANES=ON "${linux[@]}" "$@"
cmake --build "$build" -j"$jobs"
stage "built"

# A private Wine prefix and home: nothing of the user's Wine set-up leaks in.
export HOME=$build/home
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
mkdir -p "$HOME"
# DirectSound needs an ALSA device; the null device swallows the output.
cat >"$HOME/.asoundrc" <<'ALSA'
pcm.!default { type null }
ctl.!default { type hw card 0 }
ALSA
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i </dev/null >/dev/null 2>&1
fi
# The prefix's settings (virtual desktop, Direct3D renderer, Japanese font
# replacements), applied again whenever they change.
if ! cmp -s "$root/scripts/wine-prefix.reg" "$WINEPREFIX/zt-applied.reg"; then
  wine regedit /S "$(winepath -w "$root/scripts/wine-prefix.reg" 2>/dev/null)" </dev/null >/dev/null 2>&1
  cp "$root/scripts/wine-prefix.reg" "$WINEPREFIX/zt-applied.reg"
fi
wineserver -w
stage "prefix ready"

# ---- the lanes ----
lanes=$build/lanes
lane_pids=()
stop_lanes() {
  local p
  for p in "${lane_pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${lane_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  lane_pids=()
}
trap stop_lanes EXIT
# Ended from outside (scripts/test-all.sh ends its process group when it
# fails first), the lanes are stopped all the same.
trap 'exit 143' TERM INT
# A run that was killed may have left its lanes' Wine sessions running.
for prefix in "$lanes"/*/prefix; do
  if [ -d "$prefix" ]; then WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; fi
done
rm -rf "$lanes"
names=(shared)
for i in $(seq 0 $((lane_count - 1))); do names+=("$i"); done
for name in "${names[@]}"; do
  dir=$lanes/$name
  mkdir -p "$dir"
  cp -a "$WINEPREFIX" "$dir/prefix"
  # The lane's session: its own wineserver, and one Wine process that runs
  # until the lane ends. Without it the session ends with each test's last
  # process, and the next one waits about a second for Wine's desktop and
  # services to start again.
  "$root/scripts/with-xvfb.sh" -s "-screen 0 1024x768x24" bash -c '
    dir=$1
    export WINEPREFIX=$dir/prefix
    keep=
    end() {
      [ -n "$keep" ] && kill "$keep" 2>/dev/null
      wineserver -k 2>/dev/null
      wineserver -w 2>/dev/null
      exit 0
    }
    trap end TERM INT
    wineserver -p
    # cmd reads commands from a pipe that this shell holds open and never
    # writes: it ends when the lane does, however the lane ends.
    mkfifo "$dir/keep"
    wine cmd <"$dir/keep" >/dev/null 2>&1 &
    keep=$!
    exec 3>"$dir/keep"
    # The session is up (its services started) before any test uses it.
    wine cmd /c exit </dev/null >/dev/null 2>&1
    printf "export DISPLAY=%q XAUTHORITY=%q WINEPREFIX=%q\n" "$DISPLAY" "$XAUTHORITY" "$WINEPREFIX" >"$dir/env.tmp"
    mv "$dir/env.tmp" "$dir/env"
    while true; do sleep 1 & wait $!; done' lane "$dir" </dev/null >"$dir/lane.log" 2>&1 &
  lane_pids+=($!)
done
for name in "${names[@]}"; do
  for _ in $(seq 300); do [ -f "$lanes/$name/env" ] && break; sleep 0.1; done
  [ -f "$lanes/$name/env" ] || { echo "the Wine lane $name did not start:"; cat "$lanes/$name/lane.log"; exit 1; }
done
# Every lane is one "lane" resource with one slot; the tests that must not run
# beside each other at all (they write the same files beside their
# executable) share a resource of one slot.
{
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"lane": ['
  for i in $(seq 0 $((lane_count - 1))); do printf '%s{"id": "%d", "slots": 1}' "$([ "$i" = 0 ] || echo ,)" "$i"; done
  printf '], "media": [{"id": "0", "slots": 1}], "game_window": [{"id": "0", "slots": 1}], '
  printf '"forms": [{"id": "0", "slots": 1}]}]}\n'
} >"$lanes/resources.json"
stage "${#names[@]} Wine lanes running"

# ---- the tests ----
export ZT_WINE_LANES=$lanes
# shellcheck source=/dev/null
. "$lanes/shared/env"
status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" --resource-spec-file "$lanes/resources.json" \
  || status=1
stage "tests ended"

# ---- the pictures, each checked for what it must show ----
# shellcheck source=/dev/null
. "$lanes/0/env"
pictures=$build/pictures
rm -rf "$pictures"
mkdir -p "$pictures"
picture_failures=0
bad_picture() { echo "picture $1: $2"; picture_failures=$((picture_failures + 1)); }
# colours FILE [WxH+X+Y]: the number of colours in the picture or its part.
colours() {
  if [ $# -gt 1 ]; then
    convert "$1" -crop "$2" +repage -format %k info:
  else
    convert "$1" -format %k info:
  fi
}
# take NAME [TITLE MIN_WIDTH MIN_HEIGHT]: waits for the test to announce
# NAME.ready, takes the screen, checks the window of that title (while the
# test still shows it) and lets the test go on.
take() {
  local name=$1
  shift
  for _ in $(seq 200); do [ -f "$pictures/$name.ready" ] && break; sleep 0.1; done
  [ -f "$pictures/$name.ready" ] || { bad_picture "$name" "never announced"; return 1; }
  # The announced picture reaches the X screen with the next paint.
  sleep 0.3
  import -window root "$pictures/$name.png" || bad_picture "$name" "could not be taken"
  [ $# -eq 0 ] || window_check "$name" "$@"
  rm -f "$pictures/$name.ready"
}
# window_check NAME TITLE MIN_WIDTH MIN_HEIGHT: the window of that exact title
# on the screen, centred, at least that large, and not of one colour.
window_check() {
  local name=$1 title=$2 min_w=$3 min_h=$4 wid x y w h n
  wid=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1 || true)
  if [ -z "$wid" ]; then
    bad_picture "$name" "no window '$title' among: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|')"
    return
  fi
  read -r x y w h < <(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {x=$4}
    /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
  echo "picture $name: '$title' ${w}x${h} at $x,$y"
  if [ "$w" -lt "$min_w" ] || [ "$h" -lt "$min_h" ] || [ "$x" -lt 0 ] || [ "$y" -lt 0 ] \
    || [ $((x + w)) -gt 1024 ] || [ $((y + h)) -gt 768 ]; then
    bad_picture "$name" "'$title' is not whole on the screen"
  elif [ $(((2 * x + w - 1024) / 4)) -ne 0 ] || [ $(((2 * y + h - 768) / 4)) -ne 0 ]; then
    bad_picture "$name" "'$title' is not centred"
  else
    n=$(colours "$pictures/$name.png" "${w}x${h}+$x+$y")
    [ "$n" -ge 8 ] || bad_picture "$name" "'$title' shows $n colours"
  fi
}

# The display test's picture on a 640x480x8 screen: its bands and ramps fill
# the screen's corner of 640x480, and nothing is drawn beside it.
ZT_PICTURE_DIR=$(winepath -w "$pictures") wine "$build/media/zt-media-tests.exe" \
  --gtest_filter=DisplayPicture.* </dev/null >"$pictures/display.log" 2>&1 &
shown=$!
if take display; then
  n=$(colours "$pictures/display.png" 640x480+0+0)
  beside=$(colours "$pictures/display.png" 384x768+640+0)
  [ "$n" -ge 100 ] && [ "$beside" = 1 ] && echo "picture display: $n colours in 640x480" \
    || bad_picture display "$n colours in 640x480, $beside beside it"
fi
wait $shown || { bad_picture display "the test failed"; cat "$pictures/display.log"; }

# The score editor with its table, its question to save, then the ranking
# sender: each picture when the test announces it.
ZT_PICTURE_DIR=$(winepath -w "$pictures") wine "$build/app/zt-forms-tests.exe" \
  --gtest_filter=FormPictures.* </dev/null >"$pictures/forms.log" 2>&1 &
forms=$!
take score-editor 'Zentropolium - スコアファイル結合' 506 327
take message-box '確認' 200 80
take sender 'インターネットランキング' 445 335
wait $forms || { bad_picture forms "the test failed"; cat "$pictures/forms.log"; }

# The launcher: a picture of it, then its close box (Alt+F4) ends it.
wine "$build/app/Zentro.exe" </dev/null >"$pictures/launcher.log" 2>&1 &
launcher=$!
wid=
for _ in $(seq 100); do
  wid=$(xdotool search --onlyvisible --name '^Zentropolium$' 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
if [ -n "$wid" ]; then
  # Its first paint follows the window's mapping.
  sleep 1
  import -window root "$pictures/launcher.png"
  window_check launcher Zentropolium 331 239
  xdotool key --window "$wid" alt+F4 2>/dev/null || true
else
  bad_picture launcher "the launcher did not open"
fi
for _ in $(seq 100); do kill -0 $launcher 2>/dev/null || break; sleep 0.1; done
if kill -0 $launcher 2>/dev/null; then
  bad_picture launcher "the launcher did not close"
  kill $launcher
fi
wait $launcher || bad_picture launcher "the launcher ended with status $?"
[ $picture_failures -eq 0 ] || status=1
stage "pictures taken and checked (in $pictures)"

stop_lanes
stage "total"
exit $status
