#!/bin/bash
# End-to-end tests of the real program.
#   e2e.sh cli EXE DATA_DIR        start-up failures, no display needed
#   e2e.sh window-PART EXE DATA_DIR [REPLAYER]
#                                  one part of the window's tests under an X
#                                  server of its own (scripts/with-xvfb.sh):
#     main      the window, a screenshot, the options, Esc, the saved files
#     pointer   confinement on and off, F11, a grab another client holds
#     renderer  the renderer chosen and the one hinted show the same picture
#     replay    a recorded play, replayed by REPLAYER (the test program that
#               replays a recording of this run in memory)
#     music     music switched on in the options, heard until the exit fade
#     boxes     the boxes of a start-up error and of a save error, and a
#               start without a chosen audio driver
# The program always runs on a copy of the data directory in a temporary
# directory. Every wait is for something the program shows: each run of the
# program preloads the hook library (ZT_PRESENT_HOOK), whose log counts the
# pictures it shows, so that a slow machine only makes the test longer. Exit
# 77 means skipped.
set -u
mode=$1
exe=$2
data=$3
replayer=${4:-}
[ -f "$data/images.qda" ] || { echo "no generated data directory at $data"; exit 77; }

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null; fi
  if [ -n "${ZT_E2E_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
cp -r "$data" "$work/data"
export SDL_AUDIODRIVER=dummy
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The number of pictures the program ($pid) has shown, by the hook's $log.
shown() {
  local n
  n=$(grep -cs ' present ' "$log")
  echo "${n:-0}"
}
# until_shown N: waits until the program has shown N pictures (at most a
# minute, or until it ends); the game shows one each step, 40 a second.
until_shown() {
  for _ in $(seq 600); do
    [ "$(shown)" -ge "$1" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

if [ "$mode" = cli ]; then
  # No display, so that the error box returns at once.
  unset DISPLAY WAYLAND_DISPLAY
  env SDL_VIDEODRIVER=dummy "$exe" --window=0 >"$work/out" 2>"$work/err"
  rc=$?
  [ $rc -eq 2 ] || fail "bad option: status $rc"
  grep -qx 'error: invalid --window=0 (fullscreen, or a window scale 1-10)' "$work/err" \
    && pass "bad option" || fail "bad option message: $(cat "$work/err")"

  env SDL_VIDEODRIVER=dummy "$exe" --bogus >"$work/out" 2>"$work/err"
  rc=$?
  [ $rc -eq 2 ] && grep -qx 'error: unknown option: --bogus' "$work/err" \
    && pass "unknown option" || fail "unknown option: status $rc, $(cat "$work/err")"

  env SDL_VIDEODRIVER=dummy "$exe" --data-dir="$work/missing" >"$work/out" 2>"$work/err"
  rc=$?
  [ $rc -eq 2 ] && grep -qx "error: $work/missing/images.qda not found" "$work/err" \
    && pass "missing data directory" || fail "missing data: status $rc, $(cat "$work/err")"

  env SDL_VIDEODRIVER=dummy "$exe" --help >"$work/out" 2>"$work/err"
  rc=$?
  [ $rc -eq 0 ] && [ "$(head -1 "$work/out")" = "Zentropolium Ported" ] \
    && [ "$(wc -l <"$work/out")" -eq 11 ] && pass "help" || fail "help: status $rc"

  # No display and no driver named: SDL would run the game on a driver that
  # shows nothing; that is the video start-up error instead.
  timeout 20 env -u SDL_VIDEODRIVER "$exe" --data-dir="$work/data" >"$work/out" 2>"$work/err"
  rc=$?
  video='error: could not init the SDL3 video subsystem: no display could be opened (DISPLAY is not set), and SDL'"'"'s "offscreen" driver shows nothing'
  [ $rc -eq 2 ] && grep -qxF "$video" "$work/err" && pass "no display: the video start-up error" \
    || fail "no display: status $rc, $(cat "$work/err")"

  # Where SDL reaches for X11 or D-Bus, their libraries keep allocations to
  # the end of the process: in a sanitizer build those runs check no leaks
  # (the in-process tests check the program's own code); the preloaded hook
  # comes before the sanitizer's runtime.
  x_asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:verify_asan_link_order=0"

  # With DISPLAY naming no X server and no driver named, the start is the
  # video error at once, not a game that nobody sees.
  n=4711
  while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  timeout 20 env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=":$n" ASAN_OPTIONS="$x_asan" \
    "$exe" --data-dir="$work/data" >"$work/out" 2>"$work/err"
  rc=$?
  video="error: could not init the SDL3 video subsystem: no display could be opened (DISPLAY=:$n), and SDL's \"offscreen\" driver shows nothing"
  [ $rc -eq 2 ] && grep -qxF "$video" "$work/err" \
    && pass "DISPLAY naming no server: the video start-up error, status 2" \
    || fail "DISPLAY=:$n: status $rc, $(cat "$work/err")"

  # Named, the driver that shows nothing is taken: the game runs until stopped.
  # Its pictures are counted by the hook, so the test waits for the game, not
  # for a time.
  if [ -n "${ZT_PRESENT_HOOK:-}" ]; then
    log=$work/log
    env SDL_VIDEODRIVER=offscreen LD_PRELOAD="$ZT_PRESENT_HOOK" ZT_PRESENT_LOG="$log" \
      ASAN_OPTIONS="$x_asan" "$exe" --data-dir="$work/data" >"$work/out" 2>"$work/err" &
    pid=$!
    if until_shown 40 && kill -0 "$pid" 2>/dev/null; then
      pass "SDL_VIDEODRIVER=offscreen runs"
    else
      fail "offscreen: $(shown) pictures, $(cat "$work/err")"
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
  fi
  exit $((failures > 0))
fi

# ---- window parts ----
part=${mode#window-}
# The X11, OpenGL and D-Bus libraries keep allocations to the end of the
# process; in a sanitizer build only this mode's leak check is off (the
# in-process tests check the program's own code for leaks).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# The real window on the X server, whatever driver the calling environment
# chose for its headless tests.
export SDL_VIDEODRIVER=x11
for tool in xdotool xwininfo import compare convert; do
  command -v $tool >/dev/null || { echo "missing $tool"; exit 77; }
done
[ -n "${ZT_PRESENT_HOOK:-}" ] || { echo "no ZT_PRESENT_HOOK"; exit 77; }

# The user nobody, for a run without the right to write the data.
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
# run NAME [--as-nobody] [ENV OPTION or VAR=VALUE...] -- ARGUMENT...: starts
# the program in the background ($pid) with the hook logging into NAME.log,
# its output in NAME.out and NAME.err, and waits for its window ($wid; empty
# when none came).
run() {
  local name=$1 as=()
  shift
  [ "$1" = --as-nobody ] && { as=("${as_nobody[@]}"); shift; }
  local vars=()
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  log=$work/$name.log
  : >"$log"
  chmod 666 "$log"
  "${as[@]}" env "${vars[@]}" LD_PRELOAD="$ZT_PRESENT_HOOK" ZT_PRESENT_LOG="$log" \
    ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0" \
    "$exe" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  wid=$(timeout 60 xdotool search --sync --name '^Zentropolium$' | head -1)
  if [ -n "$wid" ]; then
    xdotool windowfocus --sync "$wid" 2>/dev/null
  else
    fail "$name: no window within a minute"
  fi
}
# steps N: waits until N more pictures have been shown.
steps() { until_shown $(($(shown) + $1)); }
# The logo runs 180 steps, then the title menu fades in over 52.
until_title_menu() { until_shown 250 || fail "the title menu was not reached: $(shown) pictures"; }
# Presses and clicks as a person's: short ones, which the program latches
# until its next step however busy the machine is.
# A key that ends the program finds its window gone when it is let go.
press_key() {
  xdotool keydown --window "$wid" "$1"
  sleep 0.05
  xdotool keyup --window "$wid" "$1" 2>/dev/null || true
}
click_at() {
  xdotool mousemove --window "$wid" "$1" "$2"
  xdotool mousedown --window "$wid" 1
  sleep 0.05
  xdotool mouseup --window "$wid" 1
}
# ended_within TENTHS: whether the program ($pid) ends within so many tenths of a second.
ended_within() {
  for _ in $(seq "$1"); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  ! kill -0 "$pid" 2>/dev/null
}
# end_with STATUS WHAT: the program ends within 10 s with that status.
end_with() {
  if ! ended_within 100; then
    fail "still running $2"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  else
    wait "$pid"
    local rc=$?
    [ "$rc" -eq "$1" ] && pass "ends with status $1 $2" || fail "status $rc $2"
  fi
  pid=
}
# Differing pixels between two pictures of the same size, in percent.
diff_percent() {
  local n
  n=$(compare -metric AE -fuzz 12% "$1" "$2" null: 2>&1 | cut -d' ' -f1)
  echo $(( ${n%.*} * 100 / (960 * 720) ))
}
# import_still WINDOW FILE: a picture of the window once it no longer changes.
import_still() {
  import -window "$1" "$2"
  for _ in $(seq 50); do
    import -window "$1" "$work/again.png"
    [ "$(compare -metric AE "$2" "$work/again.png" null: 2>&1 | cut -d' ' -f1)" = 0 ] && return 0
    mv "$work/again.png" "$2"
  done
  return 1
}
# Whether the pointer, sent to the far corner of the screen, stays in the field.
pointer_confined() {
  xdotool mousemove 640 512
  xdotool mousemove 1270 1015
  eval "$(xdotool getmouselocation --shell)"
  [ "$X" -lt $((wx + ww)) ] && [ "$Y" -lt $((wy + wh)) ]
}
# The window's place and size in wx, wy, ww, wh (nothing without a window:
# xwininfo would wait for a click).
window_geometry() {
  wx=0 wy=0 ww=0 wh=0
  [ -n "$wid" ] || return 1
  read -r wx wy ww wh < <(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {x=$4}
    /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
}
# Esc on the logo ends the program at once.
end_on_logo() {
  press_key Escape
  end_with 0 "after Esc on the logo"
}
# The field's rows at scale 3: OPTION (100, 160); DRAW BACKGROUND (100, 65)
# and GO BACK TO MENU (100, 225) on the options screen.
cd "$work"

case $part in
main)
  # A picture of an earlier run under the first screenshot's name.
  printf 'yesterday' >"$work/data/ScrSht0.bmp"
  run main -- --data-dir="$work/data"
  [ -n "$wid" ] || { cat "$work/main.err"; exit 1; }
  # FluidSynth's OpenMP workers wait passively unless the user chose a policy.
  omp_policy() { tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^OMP_WAIT_POLICY=//p'; }
  [ "$(omp_policy)" = passive ] && pass "OpenMP workers wait passively" \
    || fail "OMP_WAIT_POLICY is '$(omp_policy)'"
  # Started again for it, the process keeps its name.
  name=$(basename "$exe" | cut -c1-15)
  [ "$(cat /proc/$pid/comm)" = "$name" ] && pass "the process is named $name" \
    || fail "the process is named $(cat /proc/$pid/comm)"
  window_geometry
  [ "${ww}x${wh}" = 960x720 ] && pass "window 960x720" || fail "window is ${ww}x${wh}"

  until_title_menu
  press_key s
  for _ in $(seq 100); do [ "$(stat -c %s data/ScrSht1.bmp 2>/dev/null)" = 77878 ] && break; sleep 0.1; done
  import -window "$wid" title.png
  [ "$(cat data/ScrSht0.bmp)" = yesterday ] && pass "the earlier ScrSht0.bmp survives a screenshot" \
    || fail "ScrSht0.bmp was written over"
  if [ -f data/ScrSht1.bmp ]; then
    pass "S writes the next free number, ScrSht1.bmp"
    # The window shows the game's own frame scaled by 3; only the animated
    # parts may differ between the two moments.
    convert data/ScrSht1.bmp -filter point -resize 300% shot3.png
    d=$(diff_percent shot3.png title.png)
    [ "$d" -lt 15 ] && pass "title menu on screen ($d% differs from the game's frame)" \
      || fail "window differs from the game's frame by $d%"
  else
    fail "no ScrSht1.bmp"
  fi

  click_at 301 481
  steps 40
  import -window "$wid" options.png
  d=$(diff_percent title.png options.png)
  [ "$d" -gt 30 ] && pass "OPTION opens the options screen ($d% changed)" \
    || fail "options screen not shown ($d% changed)"
  # Switch DrawBackground off, then back to the menu.
  click_at 301 196
  steps 12
  click_at 301 676
  steps 40

  # One Esc on the title menu leads to the exit screen, whose 41st frame ends the program.
  press_key Escape
  end_with 0 "after Esc on the title menu"
  size=$(stat -c %s data/ZTScore.dat 2>/dev/null || echo none)
  [ "$size" = 320 ] && pass "score file written" || fail "score file: $size"
  if grep -q '^DrawBackground=0' data/Zentria.ini 2>/dev/null; then
    pass "changed setting saved"
  else
    fail "Zentria.ini: $(cat data/Zentria.ini 2>/dev/null || echo missing)"
  fi
  ;;

pointer)
  run confined -- --data-dir="$work/data" --window=2 --confine=on
  window_geometry
  [ "${ww}x${wh}" = 640x480 ] && pass "--window=2 is 640x480" || fail "--window=2 is ${ww}x${wh}"
  steps 2
  pointer_confined && pass "--confine=on keeps the pointer in the field" \
    || fail "pointer left the field: $X,$Y (window $wx,$wy ${ww}x${wh})"
  end_on_logo

  # Without a window manager the window keeps its size in full screen, but
  # full screen always confines the pointer, which shows that F11 switched.
  run free OMP_WAIT_POLICY=active -- --data-dir="$work/data" --window=2
  window_geometry
  [ "$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^OMP_WAIT_POLICY=//p')" = active ] \
    && pass "the user's OpenMP wait policy is kept" || fail "the user's OpenMP wait policy is lost"
  steps 2
  pointer_confined && fail "pointer confined with --confine off" || pass "windowed: pointer free"
  press_key F11
  steps 10
  pointer_confined && pass "F11: full screen confines the pointer" || fail "F11: pointer free"
  press_key F11
  steps 10
  pointer_confined && fail "F11 again: still confined" || pass "F11 again: windowed, pointer free"
  end_on_logo

  # Another X client holds the pointer: SDL's grab is refused (after it has
  # retried for 5 s), and the program says so once, whatever forces the
  # confinement again afterwards (F11 twice).
  if [ -n "${ZT_GRAB_HOLDER:-}" ]; then
    "$ZT_GRAB_HOLDER" >"$work/holder" 2>&1 &
    holder=$!
    for _ in $(seq 100); do grep -q '^grabbed$' "$work/holder" && break; sleep 0.1; done
    if grep -q '^grabbed$' "$work/holder"; then
      run grab -- --data-dir="$work/data" --window=2 --confine=on
      refused='could not confine the pointer to the play field: The X server refused to let us grab the mouse. You might experience input bugs.'
      for _ in $(seq 300); do grep -qxF "$refused" "$work/grab.err" && break; sleep 0.1; done
      press_key F11
      steps 10
      press_key F11
      steps 40
      n=$(grep -c 'could not confine' "$work/grab.err")
      [ "$n" = 1 ] && grep -qxF "$refused" "$work/grab.err" \
        && pass "a refused grab is reported once" || fail "refused grab: $n lines: $(cat "$work/grab.err")"
      press_key Escape
      end_with 0 "unconfined, after Esc"
    else
      fail "the helper could not hold the pointer: $(cat "$work/holder")"
    fi
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
  fi
  ;;

renderer)
  # Under Xvfb the OpenGL that SDL finds is llvmpipe, a rasteriser on the
  # CPU, so the program draws with SDL's software renderer; SDL's
  # render-driver hint still picks OpenGL. The hook holds the window at its
  # 240th picture, a title menu frame that only the steps decide, so the two
  # windows must match exactly.
  hold_picture() {  # hold_picture NAME [VAR=VALUE...]: the picture in NAME.png, the renderer in $shown_by
    local name=$1
    shift
    xdotool mousemove 1270 1015  # off the window: the title menu puts the pointer on its first row
    run "$name" ZT_PRESENT_FREEZE=240 "$@" -- --data-dir="$work/data"
    for _ in $(seq 600); do grep -q "^$pid frozen" "$log" && break; sleep 0.1; done
    import_still "$wid" "$work/$name.png" || fail "the held picture of $name kept changing"
    shown_by=$(awk -v p="$pid" '$1 == p && $2 == "renderer" { sub(/^[0-9]+ renderer /, ""); print }' "$log")
    grep -q "^$pid frozen" "$log" || shown_by="(never reached picture 240) $shown_by"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
  }
  hold_picture chosen
  [ "$shown_by" = software ] && pass "on llvmpipe the software renderer draws" \
    || fail "renderer on llvmpipe: $shown_by"
  hold_picture hinted SDL_RENDER_DRIVER=opengl
  case "$shown_by" in
    opengl*) pass "SDL's render-driver hint is honoured: $shown_by" ;;
    *) fail "with SDL_RENDER_DRIVER=opengl the renderer is $shown_by" ;;
  esac
  colours=$(convert "$work/chosen.png" -format %k info:)
  n=$(compare -metric AE "$work/chosen.png" "$work/hinted.png" null: 2>&1 | cut -d' ' -f1)
  [ "$n" = 0 ] && [ "$colours" -gt 16 ] \
    && pass "both renderers show the same picture ($colours colours)" \
    || fail "the renderers' pictures differ in $n pixels ($colours colours)"
  ;;

replay)
  # NEW GAME records into slot 1 with AutoSaveAt1 on, the hand moves, Shift
  # runs the rest of the play fast until it ends; then the core's in-memory
  # host replays the recording to the same end and score.
  [ -n "$replayer" ] || { echo "no replayer"; exit 77; }
  printf '[GameSetting]\r\nAutoSaveAt1=1\r\n' >"$work/data/Zentria.ini"
  run replay -- --data-dir="$work/data" --window=2
  until_title_menu
  # NEW GAME is the first row, field (100, 130); at scale 2 its centre is (201, 261).
  click_at 201 261
  steps 20
  rec="$work/data/Rec/Rec1.dat"
  done_recording() { [ -f "$rec" ] && [ "$(od -An -tx1 -N8 "$rec" | tr -d ' 0\n')" != "" ]; }
  # The hand circles about the field's centre; one xdotool run moves the
  # pointer every few milliseconds.
  moves=$(awk -v w="$wid" 'BEGIN { for (i = 0; i < 300; i++) { a = i * 0.008;
    printf "mousemove --window %s %d %d sleep 0.004 ", w, 320 + 160 * sin(a), 240 + 110 * sin(a * 1.3) } }')
  # A few seconds at the normal pace, then Shift runs the rest of the play fast.
  for n in $(seq 60); do
    done_recording && break
    [ "$n" = 4 ] && xdotool keydown --window "$wid" shift
    # shellcheck disable=SC2086
    xdotool $moves
  done
  xdotool keyup --window "$wid" shift
  if done_recording; then
    pass "a play was recorded ($(stat -c %s "$rec") bytes)"
    ZT_REPLAY_DIR="$work/data" "$replayer" --gtest_filter='ReplayAgreement.*' >"$work/replay" 2>&1
    rc=$?
    if [ $rc -eq 0 ] && grep -q '^\[  PASSED  \] 1 test' "$work/replay" && ! grep -q SKIPPED "$work/replay"; then
      pass "the in-memory host replays the recording to the same score: $(grep -o 'replayed.*' "$work/replay")"
    else
      fail "replay disagrees:"; cat "$work/replay"
    fi
  else
    fail "no finished recording"
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
  ;;

music)
  # Music switched on in the options of a run started without it plays the
  # title at once, and is saved on; Esc on the title then ends the run with
  # the fade heard to its end. SDL's disk driver records what the device
  # plays (32-bit float stereo frames at 44100 Hz, written as they play);
  # effects are off so that only music sounds.
  [ -n "${ZT_SOUNDFONT:-}" ] || { echo "no SoundFont"; exit 77; }
  # rms FILE FROM FRAMES: the RMS of both channels over those frames.
  rms() {
    od -An -v -f -w8 -j $(($2 * 8)) -N $(($3 * 8)) "$1" |
      awk '{ s += $1 * $1 + $2 * $2; n += 2 } END { printf "%.6f", n ? sqrt(s / n) : 0 }'
  }
  played() { echo $(($(stat -c %s "$rec") / 8)); }
  printf '[GameSetting]\r\nPlayMidi=0\r\nPlaySE=0\r\n' >"$work/data/Zentria.ini"
  rec=$work/music.raw
  run music SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$rec" -- --data-dir="$work/data" \
    --soundfont="$ZT_SOUNDFONT"
  until_title_menu
  click_at 301 481  # OPTION
  steps 40
  switched=$(played)
  click_at 301 316  # PLAY MIDI MUSIC, field (100, 105)
  # Half a second for the song to start, two seconds of it measured.
  for _ in $(seq 600); do [ "$(played)" -ge $((switched + 22050 + 88200)) ] && break; sleep 0.1; done
  press_key Escape  # back to the title menu, whose song goes on
  steps 40
  press_key Escape  # the exit screen fades the song out over a second
  end_with 0 "after Esc on the title menu with music"
  frames=$(played)
  silent=$(rms "$rec" 0 "$switched")
  music=$(rms "$rec" $((switched + 22050)) 88200)
  last=$(rms "$rec" $((frames - 2205)) 2205)
  awk -v s="$silent" 'BEGIN { exit !(s < 0.0005) }' && pass "no music before the switch" \
    || fail "music before the switch: RMS $silent"
  awk -v m="$music" 'BEGIN { exit !(m > 0.02) }' && pass "the switch plays the title at once (RMS $music)" \
    || fail "after the switch the RMS is $music"
  awk -v m="$music" -v l="$last" 'BEGIN { exit !(l < m / 100) }' \
    && pass "the exit fade ends in silence (last 50 ms: RMS $last)" \
    || fail "the last 50 ms before the device closed: RMS $last against $music"
  grep -q '^PlayMidi=1' "$work/data/Zentria.ini" && pass "music switched on is saved" \
    || fail "Zentria.ini: $(cat "$work/data/Zentria.ini")"
  ;;

boxes)
  # A start-up error shows its box; a key dismisses it and the status stays 2.
  # The path is long enough that an unbroken line would be wider than the screen.
  long="$work/$(printf 'a-long-folder-name-%02d/' $(seq 40))data"
  "$exe" --data-dir="$long" >"$work/startup.out" 2>"$work/startup.err" &
  pid=$!
  box=
  for _ in $(seq 300); do
    box=$(xwininfo -root -tree | awk '/"Zentropolium"/ {print $1; exit}')
    [ -n "$box" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$box" ]; then
    box_width=$(xwininfo -id "$box" | awk '/Width:/ {print $2}')
    [ "$box_width" -le 1280 ] && pass "the error box fits the screen (${box_width} px wide)" \
      || fail "the error box is ${box_width} px wide"
    xdotool key --window "$box" Return
  else
    fail "no error box"
  fi
  end_with 2 "after the start-up error's box"
  grep -qxF "error: $long/images.qda not found" "$work/startup.err" \
    && pass "standard error keeps the whole path" || fail "stderr: $(cat "$work/startup.err")"

  # A damaged score file in a data folder the player may not write: the copy
  # that must come before the default table replaces it cannot be made, so the
  # file is not saved, which is said on standard error and in a box, once.
  if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && [ -r "${XAUTHORITY:-/nonexistent}" ] \
    && "${as_nobody[@]}" test -x "$exe"; then
    ro=$work/read-only
    cp -r "$data" "$ro"
    head -c 321 /dev/urandom >"$ro/ZTScore.dat"
    cp "$ro/ZTScore.dat" "$work/damaged"
    chmod -R a-w "$ro"
    chmod 755 "$work"
    cp "$XAUTHORITY" "$work/xauth"
    chmod 644 "$work/xauth"
    run ro --as-nobody XAUTHORITY="$work/xauth" HOME=/tmp -- --data-dir="$ro" --window=1
    until_shown 2
    press_key Escape
    box=
    for _ in $(seq 300); do
      box=$(xwininfo -root -tree | awk -v w="$(printf '0x%x' "$wid")" '/"Zentropolium"/ && $1 != w {print $1; exit}')
      [ -n "$box" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$box" ] && xdotool key --window "$box" Return
    saved="could not save $ro/ZTScore.dat: could not keep a copy of the damaged file (Permission denied)"
    if ended_within 100; then
      wait "$pid"
      rc=$?
      [ -n "$box" ] && [ $rc -eq 0 ] && grep -qxF "$saved" "$work/ro.err" \
        && [ "$(grep -c 'ZTScore.dat' "$work/ro.err")" = 1 ] && cmp -s "$ro/ZTScore.dat" "$work/damaged" \
        && pass "a damaged score file that cannot be kept: one line, one box, the file as it was" \
        || fail "read-only damaged file: box '${box}', status $rc, $(cat "$work/ro.err")"
    else
      fail "still running after the save error's box"
    fi
    pid=
    chmod -R u+w "$ro"
  fi

  # A start without a chosen audio driver: whatever SDL finds or does not find,
  # only the program's own one-line messages reach standard error.
  run no-driver -u SDL_AUDIODRIVER -- --data-dir="$work/data" --window=1
  if [ -n "$wid" ]; then
    until_shown 2
    end_on_logo
  else
    fail "no window without an audio driver"
  fi
  if grep -q '^ALSA lib' "$work/no-driver.err"; then
    fail "ALSA printed its own lines: $(grep -c '^ALSA lib' "$work/no-driver.err")"
  else
    pass "no ALSA lib line on standard error ($(grep -c '^sfx: ' "$work/no-driver.err") sfx line)"
  fi
  ;;

*)
  echo "unknown mode $mode"
  exit 2
  ;;
esac

if [ $failures -gt 0 ]; then
  echo "--- standard error of the runs"
  for f in "$work"/*.err; do [ -f "$f" ] && { echo "$f:"; cat "$f"; }; done
fi
exit $((failures > 0))
