#!/usr/bin/env bash
# GetFile through D-Bus activation. A private session bus whose service folder holds
# ZORVDialer.ZORVDialerForm.service (Exec=zorvdial --service); a gdbus call starts the
# program, which shows its window for the file given; a second call while it shows
# fails with AlreadyShown; DownLoad fetches the file from the demo board, the window
# hides and the first call returns. The program stays for the next call (Cancel ends
# that one) and ends when the bus goes away. A client listening as zorvdial(1) shows
# (gdbus monitor) hears how each run ended (GetFileEnded), which the reply cannot tell.
set -uo pipefail
bin="${ZORV_BIN_DIR:?}"
src="${ZORV_SOURCE_DIR:?}"
unset QT_QPA_PLATFORM  # the window goes to the virtual display, where it can be clicked
source "$src/tests/support/kit.sh"
kit_start activation Xvfb xdotool dbus-daemon gdbus

wait_gone() {  # wait_gone PID SECONDS: false when the process still runs after SECONDS
  local pid="$1" seconds="$2"
  for _ in $(seq $((seconds * 10))); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}
is() { [ "$1" = "$2" ]; }

# The virtual display.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -1 "$work/display")"

# The demo board on a free loopback port.
"$bin/zorvbbs" --listen 127.0.0.1:0 --area "$src/data/demo-bbs/files" --accounts "$src/data/demo-bbs/accounts" \
  --log "$work/board.log" >"$work/board.out" &
pids+=($!)
wait_text "$work/board.out" "listening on" 10
port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/board.out")"

# What the service finds: a home folder (it works there) and a phone book that sends
# the board's number to the board.
home="$work/home"
mkdir -p "$home" "$work/config/zorvdial" "$work/services"
printf '[PhoneBook]\r\n5559678=127.0.0.1:%s,telnet\r\n' "$port" >"$work/config/zorvdial/zorvdial.INI"
printf '[D-BUS Service]\nName=ZORVDialer.ZORVDialerForm\nExec=%s/zorvdial --service\n' "$bin" \
  >"$work/services/ZORVDialer.ZORVDialerForm.service"

# The private session bus. Activated programs get the daemon's environment.
address="unix:path=$work/bus"
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>$address</listen>
  <servicedir>$work/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
env DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$work/config" DBUS_SESSION_BUS_ADDRESS="$address" \
  dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=1 >"$work/bus.address" 2>"$work/bus.log" &
bus_pid=$!
pids+=("$bus_pid")
check "the private bus comes up" wait_text "$work/bus.address" "$address" 10

# The listener of the documented client example, started before the name has an owner.
gdbus monitor --address "$address" --dest ZORVDialer.ZORVDialerForm --object-path /ZORVDialer/ZORVDialerForm \
  >"$work/ended.txt" 2>&1 &
pids+=($!)

getfile() {  # getfile NAME FILE: one GetFile call in the background; its output in $work/NAME.*
  gdbus call --address "$address" --timeout 300 --dest ZORVDialer.ZORVDialerForm \
    --object-path /ZORVDialer/ZORVDialerForm --method ZORVDialer.ZORVDialerForm.GetFile \
    "<'demo'>" "<'demo'>" "'$2'" >"$work/$1.out" 2>"$work/$1.err" &
  call_pid=$!
  pids+=("$call_pid")
}
call_status=""
wait_call() {  # wait_call SECONDS: call_status := the call's exit status, or "running"
  if wait_gone "$call_pid" "$1"; then wait "$call_pid"; call_status=$?; else call_status=running; fi
}
wid=""
find_window() {  # find_window CAPTION: sets wid to the visible window with that caption
  wid="$(timeout 60 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -1)"
  [ -n "$wid" ] && sleep 1  # mapped is not yet drawn and taking clicks
}
# Clicks the middle of a control given by its place in twips (the window is 5010 x 2955).
click_at() {
  local left="$1" top="$2" width="$3" height="$4" WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(DISPLAY="$display" xdotool getwindowgeometry --shell "$wid")"
  DISPLAY="$display" xdotool mousemove --window "$wid" \
    $((WIDTH * (left + width / 2) / 5010)) $((HEIGHT * (top + height / 2) / 2955)) click 1
}
service_pid() {
  gdbus call --address "$address" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID ZORVDialer.ZORVDialerForm 2>/dev/null |
    sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}
export DISPLAY="$display"

# --- the first call starts the program, which shows its window for the file given ---
getfile first WELCOME.TXT
check "the call starts the program and its window shows, captioned with the file" \
  find_window "ZORV BBS Download: WELCOME.TXT"
pid="$(service_pid)"
check "the program serves the name" test -n "$pid"
pids+=($pid)
first_pid="$call_pid"

# --- a second call while the window shows ---
getfile second OTHER.ZIP
wait_call 30
check "a second call while the window shows fails (status $call_status)" test "$call_status" != 0 -a "$call_status" != running
check "... with ZORVDialer.Error.AlreadyShown" grep -qF ZORVDialer.Error.AlreadyShown "$work/second.err"

# --- DownLoad: the file arrives, the window hides, the first call returns ---
[ -n "$wid" ] && click_at 1200 2280 1215 375  # DownLoad
call_pid="$first_pid"
wait_call 180
check "the first call returns once the file has arrived (status $call_status)" is "$call_status" 0
check "... with no result" grep -qx "()" "$work/first.out"
check "... and GetFileEnded says the file arrived" wait_text "$work/ended.txt" \
  "GetFileEnded ('WELCOME.TXT', 0, 'the file arrived whole', 'File Transferred successfully')" 10
check "the file is the board's copy, in the home folder" \
  cmp -s "$home/WELCOME.TXT" "$src/data/demo-bbs/files/WELCOME.TXT"
check "the window is hidden" test -z "$(xdotool search --onlyvisible --name '^ZORV BBS Download' 2>/dev/null)"

# --- the same program takes the next call; Cancel hides the window and answers it ---
check "the program stays for the next call" kill -0 "${pid:-0}"
getfile third DEMO.ZIP
check "the next call shows the window for its file" find_window "ZORV BBS Download: DEMO.ZIP"
check "... in the same program" is "$(service_pid)" "$pid"
[ -n "$wid" ] && click_at 2880 2280 855 375  # Cancel
wait_call 60
check "Cancel answers the call (status $call_status)" is "$call_status" 0
check "... and GetFileEnded says it was cancelled" wait_text "$work/ended.txt" "GetFileEnded ('DEMO.ZIP', 4, 'cancelled', " 10
check "... and the program stays" kill -0 "${pid:-0}"

# --- the bus goes away, and the program with it ---
kill "$bus_pid"
check "the program ends when its bus goes away" wait_gone "${pid:-0}" 30

for f in bus.log first.err second.err third.err ended.txt; do echo "--- $f"; grep -v QStandardPaths "$work/$f"; done
echo "--- board"; cat "$work/board.log"
kit_summary
