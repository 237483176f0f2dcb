#!/usr/bin/env bash
# zorvterm as a user drives it: in a tmux pseudo-terminal, keys sent with send-keys and
# the screen read with capture-pane. Against zorvbbs through the network modem: a login
# recorded and replayed by zorvscript, the menu in colour, a download the board starts,
# hang-up and quit restoring the terminal, SIGHUP, Ctrl-C cancelling a paced download
# without drawing the sender's last frames. The network modem answering a TCP caller
# (whose text tries to set the window title); the port search proposing a modem. Over a
# pty pair made by socat: an upload to lrzsz's rz, a YMODEM file from sb, and a port
# another program holds, refused.
#
# `zorvterm.sh password` records the login only and checks that the password typed at
# the board's unechoed prompt is nowhere in the script file.
set -uo pipefail
bin="${ZORV_BIN_DIR:?}"
source "${ZORV_SOURCE_DIR:?}/tests/support/kit.sh"
kit_start zorvterm tmux socat rz sb flock python3
mode="${1:-all}"

tmux=(tmux -S "$work/tmux.sock")
kit_at_end() { "${tmux[@]}" kill-server 2>/dev/null; }
password="Pw7secret"

mkdir -p "$work/config" "$work/area" "$work/download" "$work/replay" "$work/peer" "$work/upload"
head -c 200000 /dev/urandom >"$work/area/BIG.BIN"
printf 'demo:%s:B\n' "$password" >"$work/accounts"
"$bin/zorvbbs" --listen 127.0.0.1:0 --area "$work/area" --accounts "$work/accounts" --log "$work/bbs.log" \
  >"$work/bbs.out" &
pids+=($!)
wait_text "$work/bbs.out" "listening on" 10
board="$(sed -n 's/^listening on //p' "$work/bbs.out")"

# start SESSION ARGS...: zorvterm in a new tmux session, the terminal's settings taken
# before and after it, and its exit status shown when it ends.
start() {
  local session="$1"; shift
  "${tmux[@]}" new-session -d -s "$session" -x 100 -y 30 -c "$work/download" \
    "stty -a >'$work/$session.before'; '$bin/zorvterm' --config '$work/config' $*; echo \"exit status \$?\";
     stty -a >'$work/$session.after'; sleep 600"
}
type_line() {  # type_line SESSION TEXT: TEXT and Enter
  "${tmux[@]}" send-keys -t "$1" -l "$2"
  "${tmux[@]}" send-keys -t "$1" Enter
}
# log_in SESSION GRAPHICS: the board's login dialogue up to its main menu, each answer
# typed once its prompt shows
log_in() {
  wait_screen "$1" "ANSI graphics (Y/N)?" 1 20 && type_line "$1" "$2" &&
    wait_screen "$1" "FIRST name?" 1 10 && type_line "$1" demo &&
    wait_screen "$1" "LAST name?" 1 10 && type_line "$1" user &&
    wait_screen "$1" "Password?" 1 10 && type_line "$1" "$password" &&
    wait_screen "$1" "(Enter)=yes?" 1 10 && type_line "$1" "" &&
    wait_screen "$1" "Main Menu command?" 1 10
}
# download SESSION COUNT: BIG.BIN with ZMODEM, the COUNTth time in this session
download() {
  type_line "$1" d && wait_screen "$1" "File name to download" "$2" 10 && type_line "$1" BIG.BIN &&
    wait_screen "$1" "Protocol: (Z)MODEM" "$2" 10 && type_line "$1" z &&
    wait_screen "$1" "Transfer complete." "$2" 120
}
same_terminal_settings() { diff "$work/$1.before" "$work/$1.after"; }
# child_of PID: the pid of PID's child, from /proc (a minimal system has no ps). The
# command name in a stat line may hold spaces and parentheses: the fields after it count.
child_of() {
  local stat line fields
  for stat in /proc/[0-9]*/stat; do
    read -r line <"$stat" 2>/dev/null || continue
    read -r -a fields <<<"${line##*) }"
    if [ "${fields[1]}" = "$1" ]; then
      stat="${stat#/proc/}"
      echo "${stat%/stat}"
      return 0
    fi
  done
  return 1
}
# count_screen SESSION TEXT: how often the session's screen and scrollback show TEXT
count_screen() { "${tmux[@]}" capture-pane -p -S - -t "$1" | grep -cF -- "$2"; }

# --- a login recorded, then replayed by zorvscript ---
start rec --record "$work/login.scr" --dial "$board"
check "the recorded session logs in" log_in rec n
check "the recorded session downloads the file" download rec 1
type_line rec g
check "the board says goodbye" wait_screen rec "Goodbye" 1 10
"${tmux[@]}" send-keys -t rec C-a q
check "zorvterm ends with status 0" wait_screen rec "exit status 0" 1 30
check "the script is written" test -s "$work/login.scr"
if [ "$mode" = password ]; then
  # The password went to the line as typed; the script must ask for it instead.
  check "the password is not in the recorded script" bash -c '! grep -qF -- "$0" "$1"' "$password" "$work/login.scr"
  check "the board saw the login" grep -q "logged in as demo" "$work/bbs.log"
  echo "--- the recorded script"
  cat "$work/login.scr"
  kit_summary
  exit
fi
# --- the recorded script checked, and replayed against the call's session record ---
check "the recorded script checks clean" "$bin/zorvscript" --check "$work/login.scr"
check "the session record is written beside the script" grep -q "^.\{23\} < .*LAST name?" "$work/login.scr.log"
check "the password is masked in the session record" bash -c '! grep -qF -- "$0" "$1"' "$password" "$work/login.scr.log"
"$bin/zorvscript" --replay "$work/login.scr.log" "$work/login.scr" >"$work/replay-same.out" 2>&1
replay_status=$?
check "the script replays against its session record (status $replay_status)" test "$replay_status" -eq 0
check "the replay reports the download as recorded" grep -q '^line [0-9]*: DOWNLOAD.*: as recorded' "$work/replay-same.out"
sed 's/LAST name?/SURNAME?/' "$work/login.scr.log" >"$work/board-changed.log"
"$bin/zorvscript" --replay "$work/board-changed.log" "$work/login.scr" >"$work/replay-board.out" 2>&1
replay_status=$?
check "a board whose prompt changed parts from the script (status $replay_status)" test "$replay_status" -eq 1
check "the replay names the wait for the old prompt and what the board said instead" \
  grep -q '^line [0-9]*: WAITFOR ".*LAST name? " would time out after [0-9]* s: the board said ".*SURNAME?.*" here' \
  "$work/replay-board.out"
sed 's/^SEND "demo^M"/SEND "guest^M"/' "$work/login.scr" >"$work/user-changed.scr"
"$bin/zorvscript" --replay "$work/login.scr.log" "$work/user-changed.scr" >"$work/replay-user.out" 2>&1
replay_status=$?
check "a script with another user name parts from the recording (status $replay_status)" test "$replay_status" -eq 1
check "the replay names the line that sends it" \
  grep -q '^line [0-9]*: SEND "guest^M" differs from what was sent here in the recording ("demo^M")' \
  "$work/replay-user.out"

# A script that asks for the password (INPUT) gets it on standard input.
( cd "$work/replay" && exec timeout 120 "$bin/zorvscript" --config "$work/config" "$work/login.scr" \
    <<<"$password" >"$work/replay.out" 2>"$work/replay.err" )
replay_status=$?
check "zorvscript replays the script to its end (status $replay_status)" test "$replay_status" -eq 0
check "the replay gets the same file" cmp -s "$work/replay/BIG.BIN" "$work/area/BIG.BIN"
check "the recording's download is the same file" cmp -s "$work/download/BIG.BIN" "$work/area/BIG.BIN"
rm -f "$work/download/BIG.BIN"

# --- the board's menu in colour, a download it starts, hang-up and quit ---
start bbs --dial "$board"
check "the board's first prompt shows" wait_screen bbs "ANSI graphics (Y/N)?" 1 20
check "the status line says the call connected" wait_screen bbs "Connected to $board" 1 5
check "logging in with graphics reaches the menu" log_in bbs y
screen_with_codes="$("${tmux[@]}" capture-pane -p -e -t bbs)"
check "the menu heading is drawn bold cyan" grep -qF $'\e[1m\e[36mMain Menu' <<<"$screen_with_codes"
check "the command keys are drawn bold yellow" grep -qF $'\e[1m\e[33mD' <<<"$screen_with_codes"
check "the CP437 rule shows as box drawing" grep -qF "─────────" <<<"$screen_with_codes"
check "the board starts a ZMODEM download and it runs by itself" download bbs 1
check "the file arrives whole in the download folder" cmp -s "$work/download/BIG.BIN" "$work/area/BIG.BIN"
check "the status line tells the transfer's outcome" wait_screen bbs "Transfer done" 1 10
no_zmodem_text() { ! "${tmux[@]}" capture-pane -p -S - -t "$1" | grep -qE '^rz|B0000|^OO'; }
check "nothing of the ZMODEM stream shows as text" no_zmodem_text bbs
"${tmux[@]}" send-keys -t bbs C-a
check "the command key opens the menu" wait_screen bbs "q)uit" 1 5
"${tmux[@]}" send-keys -t bbs h
check "hang-up ends the call" wait_screen bbs "Hung up" 1 30
check "the board sees the caller go" wait_text "$work/bbs.log" "caller hung up" 10
"${tmux[@]}" send-keys -t bbs C-a q
check "quit ends zorvterm with status 0" wait_screen bbs "exit status 0" 1 30
check "the terminal's settings are as before" same_terminal_settings bbs

# --- SIGHUP (the user's terminal window closed) hangs up and restores the terminal ---
calls_before="$(grep -c "caller hung up" "$work/bbs.log")"
start sig --dial "$board"
check "a call for the signal stands" wait_screen sig "Connected to $board" 1 20
zorvterm_pid="$(child_of "$("${tmux[@]}" display -p -t sig '#{pane_pid}')")"
# A terminal on a quiet line sleeps until a key, the line or a signal wakes it: a few
# wake-ups in 2 s at most, over all its threads (a 10 ms poll made some two hundred).
wake_ups() { cat /proc/"$zorvterm_pid"/task/*/status | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'; }
quiet_before="$(wake_ups)"; sleep 2; quiet_after="$(wake_ups)"
check "an idle call wakes zorvterm rarely ($((quiet_after - quiet_before)) in 2 s)" test $((quiet_after - quiet_before)) -le 20
kill -HUP "$zorvterm_pid"
check "SIGHUP ends zorvterm, releasing the line" wait_screen sig "line released" 1 20
check "the board sees the call end" bash -c 'for _ in $(seq 100); do [ "$(grep -c "caller hung up" "$0")" -gt "$1" ] && exit 0; sleep 0.1; done; exit 1' \
  "$work/bbs.log" "$calls_before"
check "the terminal's settings are as before" same_terminal_settings sig

# --- answer mode: the network modem takes a TCP call, then the terminal runs ---
answer_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
mkdir -p "$work/answer"
printf '[NetModem]\r\nAnswerPort=%s\r\nAnswerMode=raw\r\nRingSeconds=1\r\n' "$answer_port" >"$work/answer/lines.INI"
start ans --config "$work/answer" --answer
check "answer mode waits for a call" wait_screen ans "Waiting For a Call" 1 10
mkfifo "$work/to-caller"
socat - "TCP:127.0.0.1:$answer_port" <"$work/to-caller" >"$work/caller.out" 2>"$work/caller.err" &
pids+=($!)
exec {to_caller}>"$work/to-caller"
printf 'hello from the caller\r\n' >&"$to_caller"
check "the caller's text shows once the call is answered" wait_screen ans "hello from the caller" 1 20
# A remote end may not program the user's terminal, however it hides the control string
# (ESC ESC ] once reached the terminal as ESC ]).
title_before="$("${tmux[@]}" display -p -t ans '#{pane_title}')"
printf '\e]2;OWNED-1\a\e\e]2;OWNED-2\a\e\e]0;OWNED-3\e\\after the titles\r\n' >&"$to_caller"
check "the text around the control strings shows" wait_screen ans "after the titles" 1 20
check "the remote end cannot change the pane's title" \
  test "$("${tmux[@]}" display -p -t ans '#{pane_title}')" = "$title_before"
type_line ans "hi back"
check "what is typed reaches the caller" wait_text "$work/caller.out" "hi back" 10
exec {to_caller}>&-
check "the caller hanging up shows" wait_screen ans "Carrier lost" 1 10
"${tmux[@]}" send-keys -t ans C-a q
check "quit ends zorvterm with status 0" wait_screen ans "exit status 0" 1 30

# --- Ctrl-C during a download cancels the transfer, not the program ---
"$bin/zorvbbs" --listen 127.0.0.1:0 --area "$work/area" --accounts "$work/accounts" --cps 20000 \
  --log "$work/slow-bbs.log" >"$work/slow-bbs.out" &
pids+=($!)
wait_text "$work/slow-bbs.out" "listening on" 10
slow_board="$(sed -n 's/^listening on //p' "$work/slow-bbs.out")"
mkdir -p "$work/cancelled"
start cancel --download "$work/cancelled" --dial "$slow_board"
check "the slow board's menu" log_in cancel n
type_line cancel d && wait_screen cancel "File name to download" 1 10 && type_line cancel BIG.BIN &&
  wait_screen cancel "Protocol: (Z)MODEM" 1 10 && type_line cancel z
check "the download's progress shows on the status line" wait_screen cancel "BIG.BIN 1" 1 30
"${tmux[@]}" send-keys -t cancel C-c
check "Ctrl-C cancels the transfer, saying so" wait_screen cancel "Transfer cancelled" 1 30
check "what the board still sends is swallowed until it has stopped" \
  wait_screen cancel "Transfer cancelled; the sender has stopped" 1 30
check "no whole file is left under the file's name" test ! -e "$work/cancelled/BIG.BIN"
# The board's menu is plain ASCII (no graphics): any other character from the download's
# start on would be the sender's frames drawn as CP437.
no_frames_drawn() {
  ! "${tmux[@]}" capture-pane -p -S - -t cancel | sed -n '/Start your ZMODEM download now/,$p' |
    LC_ALL=C grep -q '[^[:print:][:space:]]'
}
check "none of the sender's frames are drawn on the screen" no_frames_drawn
prompts="$(count_screen cancel "Main Menu command?")"
type_line cancel ""
check "the board's prompt comes back to an Enter" wait_screen cancel "Main Menu command?" $((prompts + 1)) 10
"${tmux[@]}" send-keys -t cancel C-a
check "zorvterm still runs: its menu opens" wait_screen cancel "q)uit" 1 5
"${tmux[@]}" send-keys -t cancel q
check "quit ends zorvterm with status 0" wait_screen cancel "exit status 0" 1 30

# --- the port search proposes the modem of the database that fits the ATI answer ---
mkdir -p "$work/find" "$work/database"
printf '[Ports]\r\n1=net\r\n' >"$work/find/lines.INI"
printf '%s\n' "Make=Generic" "Model=Generic 56K Modem" "HighestBaud=115200" "Init=AT&F^M" "" \
  "Make=ZORV" "Model=Network Modem" "HighestBaud=115200" "Init=ATZ^M" >"$work/database/modems.txt"
"$bin/mkmodemdb" "$work/database/modems.txt" "$work/database/MODEMS.DAT"
printf 'y\n' | timeout 60 "$bin/zorvterm" --config "$work/find" --database "$work/database" --find-modem \
  >"$work/find.out" 2>&1
find_status=$?
check "--find-modem stores a modem (status $find_status)" test "$find_status" -eq 0
check "the modem found identifies itself" grep -q "ZORV Network Modem" "$work/find.out"
check "the closest modem of the database is proposed" grep -q "Closest modem of the database: ZORV, Network Modem" \
  "$work/find.out"
check "it is stored as the modem of the port" grep -q "ModemName=Network Modem" "$work/find/zorvterm.INI"
check "for port 1" grep -q "Comm Port=1" "$work/find/zorvterm.INI"

# --- a serial line: an upload to rz, then the port held by others ---
socat pty,raw,echo=0,link="$work/line-a" pty,raw,echo=0,link="$work/line-b" 2>"$work/socat.log" &
pids+=($!)
check "the pty pair comes up" wait_exists "$work/line-b" 10
head -c 150000 /dev/urandom >"$work/download/UP.BIN"
( cd "$work/upload" && exec timeout 120 rz -q <"$work/line-b" >"$work/line-b" ) &
rz_pid=$!
start up --device "$work/line-a"
check "zorvterm opens the serial line" wait_screen up "zorvterm on $work/line-a" 1 10
"${tmux[@]}" send-keys -t up C-a s
check "send asks for the protocol" wait_screen up "Send with z)modem" 1 5
type_line up z
check "send asks for the file" wait_screen up "File to send:" 1 5
type_line up UP.BIN
wait "$rz_pid"; rz_status=$?
check "rz on the other end ends with status 0 (got $rz_status)" test "$rz_status" -eq 0
check "the file arrives whole on the other end" cmp -s "$work/upload/UP.BIN" "$work/download/UP.BIN"
check "the status line tells the upload's outcome" wait_screen up "Transfer done" 1 10
# Receiving from the menu, with YMODEM: sb sends from the other end.
head -c 120000 /dev/urandom >"$work/peer/FROM-PEER.BIN"
( cd "$work/peer" && exec timeout 120 sb -q FROM-PEER.BIN <"$work/line-b" >"$work/line-b" ) &
sb_pid=$!
"${tmux[@]}" send-keys -t up C-a r
check "receive asks for the protocol" wait_screen up "Receive with z)modem" 1 5
type_line up y
wait "$sb_pid"; sb_status=$?
check "sb on the other end ends with status 0 (got $sb_status)" test "$sb_status" -eq 0
check "the YMODEM file arrives whole in the download folder" cmp -s "$work/download/FROM-PEER.BIN" "$work/peer/FROM-PEER.BIN"
"${tmux[@]}" send-keys -t up C-a q
check "quit ends zorvterm with status 0" wait_screen up "exit status 0" 1 30
check "the terminal's settings are as before" same_terminal_settings up

# Held by another program: an flock (as picocom and tio take) and a UUCP lock file (as
# minicom and C-Kermit write), each naming a live process.
device="$(readlink -f "$work/line-a")"
lock_file="/run/lock/LCK..$(sed 's|^/dev/||; s|/|_|g' <<<"$device")"
sleep 600 &
holder=$!
pids+=($holder)
# The flock is this shell's own, on a descriptor it keeps open: no process to clean up.
exec {held}<"$work/line-a"
flock -n "$held"
start flocked --device "$work/line-a"
check "a port another program has flocked is refused, naming it (this shell)" \
  wait_screen flocked "(pid $$)" 1 10
check "the refusal ends with status 3" wait_screen flocked "exit status 3" 1 10
check "the terminal's settings are as before" same_terminal_settings flocked
exec {held}<&-
if [ -w /run/lock ] && [ ! -e "$lock_file" ]; then
  printf '%10d\n' "$holder" >"$lock_file"
  kit_at_end() { "${tmux[@]}" kill-server 2>/dev/null; rm -f "$lock_file"; }
  start locked --device "$work/line-a"
  check "a port with another process's lock file is refused, naming it" \
    wait_screen locked "is locked by process $holder" 1 10
  check "the refusal ends with status 3" wait_screen locked "exit status 3" 1 10
  check "the other program's lock file stays" grep -q "$holder" "$lock_file"
fi

echo "--- the recorded script"
cat "$work/login.scr"
echo "--- its replays"
cat "$work/replay-same.out" "$work/replay-board.out" "$work/replay-user.out" 2>/dev/null
kit_summary
