#!/usr/bin/env bash
# The whole demo: builds what is missing, starts the demo BBS, starts zorvdial for the
# demo user and a demo file, presses DownLoad as a user would and waits for the program
# to end by itself. Without a display it works on a virtual one (Xvfb) and drives the
# real window with xdotool. It reports where the file landed and stops the demo BBS.
# A run that stops short of the file leaves the window idle; the demo then closes it.
# Exit status: 0 when the file arrived whole, 1 otherwise, 2 when FILE is not in the
# demo area (said before anything starts).
#
#   scripts/demo.sh [FILE]        FILE from data/demo-bbs/files (default DEMO.ZIP)
#   scripts/demo.sh --check FILE  only whether FILE is in the demo area
#   BUILD=dir scripts/demo.sh     another build folder (default build)
#   BBS_OPTIONS="--cps 2400" scripts/demo.sh   more zorvbbs options (zorvbbs --help)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
check_only=""
if [ "${1:-}" = "--check" ]; then check_only=1; shift; fi
file="${1:-DEMO.ZIP}"
board="$root/data/demo-bbs"

# The board serves only plain files directly inside its area (no links, no hidden
# files); asked for anything else it says so and the window waits for a transfer that
# never starts.
if [[ "$file" == */* || "$file" == .* ]] || [ ! -f "$board/files/$file" ] || [ -L "$board/files/$file" ]; then
  echo "demo: $file is not in the demo area $board/files; it holds: $(cd "$board/files" && echo *)" >&2
  exit 2
fi
[ -z "$check_only" ] || exit 0

if [ ! -x "$build/bin/zorvdial" ] || [ ! -x "$build/bin/zorvbbs" ]; then
  echo "demo: building zorvdial and zorvbbs in $build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j2 --target zorvdial zorvbbs
fi

work="$(mktemp -d)"
landing="$build/demo"
mkdir -p "$landing"
rm -f "$landing/$file" "$landing/$file.part"
bbs_pid=""; dial_pid=""; xvfb_pid=""
cleanup() {
  [ -n "$dial_pid" ] && kill "$dial_pid" 2>/dev/null || true
  [ -n "$bbs_pid" ] && kill "$bbs_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The window is driven on a real display (the offscreen platform has no window to
# press); without one, on a virtual display of its own, numbered by the server itself
# so that runs side by side do not take the same one.
unset QT_QPA_PLATFORM
if [ -z "${DISPLAY:-}" ]; then
  echo "demo: no display here; using a virtual display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "demo: the virtual display did not start" >&2; exit 1; }
  export DISPLAY=":$(head -1 "$work/display")"
fi

# The demo BBS on a free loopback port; the phone book of this run sends the BBS's
# number there, so the user's own settings are neither needed nor touched.
"$build/bin/zorvbbs" --listen 127.0.0.1:0 --area "$board/files" --accounts "$board/accounts" \
  --log "$work/bbs.log" ${BBS_OPTIONS:-} >"$work/bbs.out" &
bbs_pid=$!
for _ in $(seq 600); do grep -q "^listening on" "$work/bbs.out" 2>/dev/null && break; sleep 0.1; done
port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/bbs.out")"
[ -n "$port" ] || { echo "demo: the demo BBS did not start" >&2; exit 1; }
echo "demo: demo BBS on 127.0.0.1:$port (log: its calls below)"
mkdir -p "$work/config/zorvdial"
printf '[PhoneBook]\r\n5559678=127.0.0.1:%s,telnet\r\n' "$port" >"$work/config/zorvdial/zorvdial.INI"

echo "demo: zorvdial demo demo $file"
: >"$work/dial.log"  # there before tail looks for it
( cd "$landing" && exec env XDG_CONFIG_HOME="$work/config" "$build/bin/zorvdial" demo demo "$file" ) \
  >>"$work/dial.log" 2>&1 &
dial_pid=$!
tail -n +1 -f --pid="$dial_pid" "$work/dial.log" | sed 's/^/  /' &
tail_pid=$!

# Press DownLoad in the middle of the button (its place in the window, in twips out of
# the window's 5010 x 2955). A window just shown may not take the click yet: press
# again until the call starts.
wid="$(timeout 30 xdotool search --sync --name "^ZORV BBS Download" | head -1)" ||
  { echo "demo: the window did not come up" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$wid")"
for _ in $(seq 30); do
  xdotool mousemove --window "$wid" $((WIDTH * 1807 / 5010)) $((HEIGHT * 2467 / 2955)) click 1
  for _ in $(seq 20); do
    grep -q "^zorvdial: Dial" "$work/dial.log" && break 2
    kill -0 "$dial_pid" 2>/dev/null || break 2
    sleep 0.1
  done
done

# The program ends by itself once the file is in. A run that stops short of it (busy,
# hung up, a transfer that failed or timed out, a message box for a person, a file the
# board would not send) leaves the window idle with nobody to press anything: its
# status line (with the line's reason in brackets, where it gave one) or the board's log
# says so, and the demo closes the window.
stopped='^(zorvdial: (ZORV is busy|ZORV has hung up|Not connected|The device is in use|Transfer Error|Aborted file transfer|Lost Carrier, transfer Failed|Timed out - Try again)( \(.*\))?$|ZORVDIAL: )'
idle=""
while kill -0 "$dial_pid" 2>/dev/null; do
  idle="$(grep -E -m1 "$stopped" "$work/dial.log" || true)"
  [ -n "$idle" ] || idle="$(grep -o -m1 'asked for .*: not in the file area' "$work/bbs.log" || true)"
  [ -z "$idle" ] || break
  sleep 0.5
done
if [ -n "$idle" ]; then
  sleep 1  # what the program says next still reaches the log
  kill "$dial_pid" 2>/dev/null || true
fi
status=0
wait "$dial_pid" || status=$?
dial_pid=""
wait "$tail_pid" 2>/dev/null || true
sed 's/^/  bbs: /' "$work/bbs.log"
if [ -f "$landing/$file" ] && cmp -s "$landing/$file" "$board/files/$file"; then
  echo "demo: the file arrived whole: $landing/$file"
  exit 0
fi
if [ -n "$idle" ]; then
  echo "demo: the download stopped without the file (\"${idle#*: }\"); the demo closed the window" >&2
else
  echo "demo: the file did not arrive whole (zorvdial ended with status $status)" >&2
fi
exit 1
