#!/usr/bin/env bash
# zorvdial against the demo board, as a person would use it: a real window on a virtual
# display (Xvfb), DownLoad pressed with the mouse (xdotool), the network modem dialling
# the board on loopback. Each case checks the program's own outcome (status line texts,
# exit status) and the file on disk, and leaves pictures of the windows behind.
#
# Under load every step waits for what it needs (a line in a log, a window, the program's
# end), bounded generously; a click the window was not ready for is made again until the
# program shows it took it. Fixed pauses are only there to let a picture be drawn.
set -uo pipefail
bin="${ZORV_BIN_DIR:?}"
src="${ZORV_SOURCE_DIR:?}"
art="${ZORV_E2E_ARTEFACTS:-$PWD/e2e-artefacts}"
unset QT_QPA_PLATFORM  # the window goes to the virtual display, not offscreen
source "$src/tests/support/kit.sh"
kit_start e2e Xvfb xdotool
mkdir -p "$art"
rm -f "$art"/*.png

# Waits for a process of ours to end: status := its exit status, or "running" after SECONDS.
status=""
wait_exit() {
  local pid="$1" seconds="$2"
  for _ in $(seq $((seconds * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; status=$?; return; fi
    sleep 0.1
  done
  status=running
}
shot() { "$bin/zorv_e2e_shot" "$1" "$art/$2.png" || echo "e2e: no picture for $2"; }

# The virtual display.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "e2e: the virtual display did not start"; echo "0 passed, 1 failed"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"

# The board: the demo accounts and a test file area.
area="$work/area"
mkdir -p "$area"
cp "$src/data/demo-bbs/files/"* "$area/"
head -c 1200000 /dev/urandom >"$area/BIG.BIN"
board_port=""
start_board() {  # start_board NAME [options]: sets board_port, log in $work/NAME.log
  local name="$1"; shift
  "$bin/zorvbbs" --listen 127.0.0.1:0 --area "$area" --accounts "$src/data/demo-bbs/accounts" \
    --log "$work/$name.log" "$@" >"$work/$name.out" &
  pids+=($!)
  wait_text "$work/$name.out" "listening on" 60
  board_port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/$name.out")"
  check "board $name: it started" test -n "$board_port"
}

dial_pid=""; wid=""; dial_log=""
start_dial() {  # start_dial CASE PORT USER PASSWORD FILE [VARIANT]: sets dial_pid, wid and dial_log
  local case="$1" port="$2"; shift 2
  mkdir -p "$work/$case/config/zorvdial"
  printf '[PhoneBook]\r\n5559678=127.0.0.1:%s,telnet\r\n' "$port" >"$work/$case/config/zorvdial/zorvdial.INI"
  dial_log="$work/$case/dial.log"
  ( cd "$work/$case" && exec env XDG_CONFIG_HOME="$work/$case/config" "$bin/zorvdial" "$@" ) \
    >"$work/$case/out.log" 2>"$dial_log" &
  dial_pid=$!
  pids+=("$dial_pid")
  wid="$(timeout 60 xdotool search --sync --onlyvisible --pid "$dial_pid" --name "^ZORV BBS Download" 2>/dev/null | head -1)"
}
# Answers the program's message box (title ZORVDIAL) with its OK button; true once the
# box has gone.
answer_box() {
  local box WIDTH HEIGHT X Y SCREEN WINDOW
  box="$(timeout 30 xdotool search --sync --onlyvisible --pid "$dial_pid" --name "^ZORVDIAL$" 2>/dev/null | head -1)"
  [ -n "$box" ] || return 1
  sleep 1  # drawn, for the picture
  shot "$box" "$1"
  # Without a window manager a new window gets no keyboard focus of its own: a click on
  # the box's text gives it the focus, then Return presses its default button (OK).
  for _ in $(seq 15); do
    eval "$(xdotool getwindowgeometry --shell "$box" 2>/dev/null)" || return 0
    xdotool mousemove --window "$box" $((WIDTH / 2)) $((HEIGHT / 2)) click 1 key Return 2>/dev/null
    for _ in $(seq 20); do
      xdotool search --onlyvisible --pid "$dial_pid" --name "^ZORVDIAL$" >/dev/null 2>&1 || return 0
      sleep 0.1
    done
  done
  return 1
}
# Clicks the middle of a control given by its place in twips (the window is 5010 x 2955).
click_at() {
  local left="$1" top="$2" width="$3" height="$4" WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove --window "$wid" $((WIDTH * (left + width / 2) / 5010)) $((HEIGHT * (top + height / 2) / 2955)) click 1
}
# Clicks a control (as click_at) until CHECK (a command) holds, for SECONDS at most: a
# window just shown, or a button greyed a moment longer under load, lets a click go by.
# A click the program did take greys the button or ends the program, so one more does
# nothing.
press_until() {  # press_until LEFT TOP WIDTH HEIGHT SECONDS CHECK...
  local left="$1" top="$2" width="$3" height="$4" end=$((SECONDS + $5))
  shift 5
  while [ "$SECONDS" -lt "$end" ]; do
    click_at "$left" "$top" "$width" "$height"
    for _ in $(seq 20); do
      "$@" && return 0
      kill -0 "$dial_pid" 2>/dev/null || { "$@"; return; }
      sleep 0.1
    done
  done
  return 1
}
count_text() { grep -cF -- "$2" "$1" 2>/dev/null; }
more_text() { [ "$(count_text "$1" "$2")" -gt "$3" ]; }  # more_text FILE TEXT COUNT
ended() { ! kill -0 "$dial_pid" 2>/dev/null; }
# DownLoad, until the program starts dialling.
press_download() { press_until 1200 2280 1215 375 90 more_text "$dial_log" "zorvdial: Dialing..." "$(count_text "$dial_log" "zorvdial: Dialing...")"; }
press_cancel() { press_until 2880 2280 855 375 30 ended; }
set_timeout_box() {  # the TimeOut box takes a new number of seconds
  click_at 960 1800 375 285
  xdotool key --window "$wid" ctrl+a BackSpace
  xdotool type --window "$wid" "$1"
}
same_file() { cmp -s "$1" "$2"; }
wait_for() {  # wait_for SECONDS COMMAND...: until COMMAND holds
  local end=$((SECONDS + $1))
  shift
  until "$@"; do [ "$SECONDS" -lt "$end" ] || return 1; sleep 0.1; done
}
has_line() { grep -qE -- "^[0-9-]+ [0-9:.]+ $1\$" "$2"; }  # has_line REGEX LOG: a session log line
lacks() { ! grep -qF -- "$1" "$2"; }
no_file() { [ ! -e "$1" ]; }
is() { [ "$1" = "$2" ]; }

# --- success, default dialogue: pictures of every stage and of the progress window ---
start_board board --cps 150000
port="$board_port"
start_dial ok-b "$port" demo demo BIG.BIN
check "dialogue B: the window comes up" test -n "$wid"
shot "$wid" 01-idle
press_download
wait_text "$work/ok-b/dial.log" "Connected to ZORV: downloading file BIG.BIN" 60 && shot "$wid" 02-connected
if wait_text "$work/ok-b/dial.log" "Transferring File" 120; then
  sleep 1
  shot "$wid" 03-transferring
  progress=""; end=$((SECONDS + 60))
  while [ -z "$progress" ] && kill -0 "$dial_pid" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do
    progress="$(xdotool search --onlyvisible --pid "$dial_pid" --name "^File Transfer" 2>/dev/null | head -1)"
    sleep 0.1
  done
  sleep 0.5
  check "the progress window shows during the transfer" test -n "$progress"
  # The whole screen: the progress window beside the main window (a picture of the
  # progress window alone comes out with the main window's contents here).
  shot 0 04-progress-window
fi
wait_exit "$dial_pid" 120
check "dialogue B: the program ends by itself with status 0 (got $status)" is "$status" 0
check "dialogue B: File Transferred successfully" grep -qF "zorvdial: File Transferred successfully" "$work/ok-b/dial.log"
check "dialogue B: the file is the board's copy" same_file "$work/ok-b/BIG.BIN" "$area/BIG.BIN"

# --- success, the register dialogue (fourth field 1), with a session log ---
start_dial ok-a "$port" --log "$work/ok-a/session.log" visitor welcome WELCOME.TXT 1
press_download
wait_exit "$dial_pid" 120
check "dialogue A: the program ends by itself with status 0 (got $status)" is "$status" 0
check "dialogue A: the file is the board's copy" same_file "$work/ok-a/WELCOME.TXT" "$area/WELCOME.TXT"
log="$work/ok-a/session.log"
check "session log: the status texts" has_line "status Connected to ZORV: downloading file WELCOME.TXT" "$log"
check "session log: the board's prompt" has_line "< What is your LAST name\\? " "$log"
check "session log: the password sent, masked" has_line "> \\*{8}\\^M" "$log"
check "session log: the password nowhere" lacks welcome "$log"
check "session log: the transfer" has_line "xfer file done: WELCOME.TXT" "$log"
check "session log: the outcome" has_line "outcome the file arrived whole \\(exit status 0\\)" "$log"

# --- wrong password: the wait after the password times out ---
start_dial refused "$port" demo wrong WELCOME.TXT
set_timeout_box 5
press_download
wait_text "$work/refused/dial.log" "Please check your User Name and Password and try again." 150 &&
  { shot "$wid" 05-refused; check "wrong password: the message box is found and answered" answer_box 05-refused-box; }
wait_exit "$dial_pid" 30
check "wrong password: the message" \
  grep -qF "Please check your User Name and Password and try again." "$work/refused/dial.log"
# Meanwhile the status line told where the login waited, then why it ended.
check "wrong password: the status line told the wait after the password" \
  grep -qF "zorvdial: Logging in as demo: waiting up to 5 s for ZORV (login step Messages)" "$work/refused/dial.log"
check "wrong password: the status line told the login was not taken" \
  grep -qF "zorvdial: The BBS did not take the user name and password" "$work/refused/dial.log"
check "wrong password: OK on the box ends the program with status 3 (got $status)" is "$status" 3
[ "$status" = running ] && kill "$dial_pid" 2>/dev/null
check "wrong password: no file" no_file "$work/refused/WELCOME.TXT"

# --- busy board ---
start_board busy --busy
start_dial busy "$board_port" demo demo WELCOME.TXT
press_download
check "busy: ZORV is busy" wait_text "$work/busy/dial.log" "zorvdial: ZORV is busy" 60
sleep 1  # drawn, for the picture
shot "$wid" 06-busy
check "busy: the window stays, idle" kill -0 "$dial_pid"
press_cancel
wait_exit "$dial_pid" 20
check "busy: Cancel ends the program (got $status)" is "$status" 4

# --- the board hangs up in the middle of the transfer, then DownLoad again resumes ---
start_board dropping --cps 150000 --drop-after 400000
start_dial drop "$board_port" demo demo BIG.BIN
press_download
if wait_text "$work/drop/dial.log" "Lost Carrier, transfer Failed" 150 ||
   grep -qF "ZORV has hung up" "$work/drop/dial.log"; then
  passed=$((passed + 1)); echo "ok:   hang-up: the loss is reported"
else
  failed=$((failed + 1)); echo "FAIL: hang-up: the loss is reported"
fi
sleep 1  # drawn, for the picture
shot "$wid" 07-hung-up
check "hang-up: no complete-looking file" no_file "$work/drop/BIG.BIN"
check "hang-up: a partial copy kept" wait_for 30 test -s "$work/drop/BIG.BIN.part"
# DownLoad comes back once the script of the cut call has ended.
check "hang-up: DownLoad again starts a call" press_download
wait_exit "$dial_pid" 150
check "hang-up: DownLoad again completes and ends with status 0 (got $status)" is "$status" 0
check "hang-up: the resumed file is the board's copy" same_file "$work/drop/BIG.BIN" "$area/BIG.BIN"

for case in ok-b ok-a refused busy drop; do
  [ -f "$work/$case/dial.log" ] && { echo "--- $case"; grep -v QStandardPaths "$work/$case/dial.log"; }
done
for log in board busy dropping; do echo "--- board $log"; cat "$work/$log.log" 2>/dev/null; done
echo "pictures in $art"
kit_summary
