#!/usr/bin/env bash
# Zentro.exe on a copy of the generated data directory, on Wine's virtual
# desktop: the logo, the title menu, Esc through the exit screen, and the
# score and settings files written at the end; then once more with pipes in
# their places.
#   zentro_e2e.sh ZENTRO_EXE DATA_DIR WORK_DIR
set -euo pipefail
exe=$1 data=$2 work=$3
rm -rf "$work"
cp -r "$data" "$work"
cp "$exe" "$work/"
cd "$work"

# Starts Zentro.exe (its output in LOG) and waits until its launcher shows.
start_zentro() {
  wine Zentro.exe </dev/null >"$1" 2>&1 &
  pid=$!
  local wid=""
  for _ in $(seq 1 300); do
    wid=$(xdotool search --onlyvisible --name '^Zentropolium$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.2
  done
  if [ -z "$wid" ]; then
    echo "the launcher did not open" >&2
    kill $pid
    exit 1
  fi
}

# Every wait below is for what the screen shows, taken again every 0.2 s for
# at most a minute: the game covers the screen's corner of 640x480.
# shot NAME: the screen in ../zentro-NAME.png.
shot() { import -window root "../zentro-$1.png"; }
# brightest NAME GEOMETRY [CHANNEL]: the brightest value in that part of the
# picture, of one channel (R, G or B) or of any, 0 to 65535.
brightest() {
  local channel=()
  [ $# -gt 2 ] && channel=(-channel "$3" -separate)
  convert "../zentro-$1.png" -crop "$2" +repage "${channel[@]}" -format '%[max]' info: |
    cut -d. -f1
}
# lit NAME GEOMETRY: whether that part of the picture has a pixel not black.
lit() { [ "$(brightest "$1" "$2")" -gt 0 ]; }
# until_shown NAME WHAT CONDITION...: takes NAME until the condition holds.
until_shown() {
  local name=$1 what=$2
  shift 2
  for _ in $(seq 1 300); do
    shot "$name"
    "$@" && return 0
    sleep 0.2
  done
  echo "never shown: $what" >&2
  exit 1
}
# The game's display mode leaves the rest of the virtual desktop black. The
# logo lights the middle and leaves the foot black. Below the menus, the
# title menu's grid is magenta (bright in red once its fade-in is over) and
# the options screen is blue. The launcher shows on the desktop's colour,
# painted once its buttons show.
foot=640x12+0+466
game() { ! lit "$1" 380x280+644+488; }
logo() { game logo && lit logo 320x240+160+120 && ! lit logo "$foot"; }
title() { game "$1" && [ "$(brightest "$1" "$foot" R)" -gt 30000 ]; }
options() {
  game "$1" && [ "$(brightest "$1" "$foot" B)" -gt 20000 ] \
    && [ "$(brightest "$1" "$foot" R)" -lt 20000 ]
}
launcher() { [ "$(convert "../zentro-$1.png" -crop 331x239+347+275 +repage -format %k info:)" -ge 16 ]; }

# Waits for Zentro.exe to end; WHY says what it did not end after.
wait_for_the_end() {
  for _ in $(seq 1 40); do kill -0 $pid 2>/dev/null || break; sleep 0.25; done
  if kill -0 $pid 2>/dev/null; then
    kill $pid
    echo "Zentro.exe did not end $1" >&2
    exit 1
  fi
  wait $pid
}

rm -f ZTScore.dat Zentria.ini
# Zentro starts on its launcher; its first button starts the game.
start_zentro zentro.log
until_shown launcher "the launcher's buttons" launcher launcher
# The game button, centred on the 1024x768 virtual desktop.
xdotool mousemove 514 382
xdotool click 1
until_shown logo "the logo" logo
until_shown title "the title menu" title title
# OPTION, on the title menu's third line, and back with Esc.
xdotool mousemove 320 318
xdotool click 1
until_shown options "the options screen" options options
xdotool key Escape
until_shown title-again "the title menu again" title title-again
xdotool key Escape
shot exit
wait_for_the_end "after Esc on the title menu"
test "$(stat -c %s ZTScore.dat)" = 320
grep -q '^AppearedMaxRank=E' Zentria.ini
grep -q '^PlaySE=1' Zentria.ini
# Every picture is a real screen, and the options screen is not the menu.
for shot in logo title options title-again; do
  colours=$(convert "../zentro-$shot.png" -format %k info:)
  echo "$shot: $colours colours"
  test "$colours" -gt 16
done
! cmp -s ../zentro-title.png ../zentro-options.png

# Pipes in the places of the settings and the score file are no files to
# read or to replace: the game starts with its defaults, ends on Esc from the
# title menu, and leaves both pipes as they were.
rm -f ZTScore.dat Zentria.ini
mkfifo ZTScore.dat Zentria.ini
start_zentro zentro-pipes.log
until_shown pipes-launcher "the launcher's buttons" launcher pipes-launcher
xdotool mousemove 514 382
xdotool click 1
until_shown pipes-title "the title menu with pipes" title pipes-title
xdotool key Escape
wait_for_the_end "with pipes as its settings and score file"
test -p ZTScore.dat && test -p Zentria.ini
