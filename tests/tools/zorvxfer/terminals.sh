#!/usr/bin/env bash
# picocom and minicom with zorvxfer as their send and receive commands, exactly as the
# README gives them, each run in a tmux session and driven with its own keys. The line
# is a pty pair made by socat; lrzsz's sz and rz are the other end.
set -uo pipefail
bin="${ZORV_BIN_DIR:?}"
source "${ZORV_SOURCE_DIR:?}/tests/support/kit.sh"
kit_start terminals picocom minicom tmux socat sz rz
export PATH="$bin:$PATH"  # the README's lines name zorvxfer without a folder

tmux=(tmux -S "$work/tmux.sock")
kit_at_end() { "${tmux[@]}" kill-server 2>/dev/null; }

mkdir -p "$work/terminal" "$work/peer" "$work/minicom/home"
head -c 300000 /dev/urandom >"$work/peer/FROM-PEER.BIN"
head -c 200000 /dev/urandom >"$work/terminal/TO-PEER.BIN"

# The line: two ptys joined; picocom opens one end, sz and rz the other.
socat pty,raw,echo=0,link="$work/line-a" pty,raw,echo=0,link="$work/line-b" 2>"$work/socat.log" &
pids+=($!)
check "the pty pair comes up" wait_exists "$work/line-b" 10

"${tmux[@]}" new-session -d -s zorv -x 120 -y 50 -c "$work/terminal" \
  "picocom -b 115200 --send-cmd 'zorvxfer send' --receive-cmd 'zorvxfer receive' '$work/line-a'; sleep 600"
check "picocom is ready" wait_screen zorv "Terminal ready" 1 15

# --- receive: C-a C-r, no further arguments; sz offers the file from the other end ---
"${tmux[@]}" send-keys -t zorv C-a C-r
check "picocom asks for the receive command's arguments" wait_screen zorv "*** file:" 1 10
"${tmux[@]}" send-keys -t zorv Enter
( cd "$work/peer" && exec timeout 120 sz -q FROM-PEER.BIN <"$work/line-b" >"$work/line-b" ) &
sz_pid=$!
check "the receive command ends with status 0" wait_screen zorv "*** exit status: 0 ***" 1 120
wait "$sz_pid"; sz_status=$?
check "sz on the other end ends with status 0 (got $sz_status)" test "$sz_status" -eq 0
check "the file arrives whole in picocom's folder" cmp -s "$work/terminal/FROM-PEER.BIN" "$work/peer/FROM-PEER.BIN"

# --- send: C-a C-s with the file's name; rz takes it on the other end ---
( cd "$work/peer" && exec timeout 120 rz -q <"$work/line-b" >"$work/line-b" ) &
rz_pid=$!
"${tmux[@]}" send-keys -t zorv C-a C-s
check "picocom asks for the file to send" wait_screen zorv "*** file:" 2 10
"${tmux[@]}" send-keys -t zorv -l "TO-PEER.BIN"
"${tmux[@]}" send-keys -t zorv Enter
check "the send command ends with status 0" wait_screen zorv "*** exit status: 0 ***" 2 120
wait "$rz_pid"; rz_status=$?
check "rz on the other end ends with status 0 (got $rz_status)" test "$rz_status" -eq 0
check "the file arrives whole on the other end" cmp -s "$work/peer/TO-PEER.BIN" "$work/terminal/TO-PEER.BIN"

echo "--- picocom's screen"
"${tmux[@]}" capture-pane -p -S - -t zorv | sed '/^$/d'
"${tmux[@]}" kill-session -t zorv

# --- minicom: the README's protocol lines in ~/.minirc.dfl; a name prompt in place of
# the file selection window, which is easier to drive ---
mkdir -p "$work/minicom/folder"
cp "$work/peer/FROM-PEER.BIN" "$work/minicom/folder/UP.BIN"
cat >"$work/minicom/home/.minirc.dfl" <<'RC'
pu pname1           YUNYYzmodem
pu pprog1           zorvxfer send
pu pname4           NDNYYzmodem
pu pprog4           zorvxfer receive
pu fselw            No
RC
"${tmux[@]}" new-session -d -s mc -x 120 -y 40 -c "$work/minicom/folder" \
  "HOME='$work/minicom/home' minicom -D '$work/line-a' -b 115200 -o; sleep 600"
check "minicom is ready" wait_screen mc "Welcome to minicom" 1 15

# Receive: the other end's ZMODEM start sets off minicom's automatic download.
mkdir -p "$work/peer/second"
cp "$work/terminal/TO-PEER.BIN" "$work/peer/second/DOWN.BIN"
( cd "$work/peer/second" && exec timeout 120 sz -q DOWN.BIN <"$work/line-b" >"$work/line-b" ) &
sz_pid=$!
check "minicom runs zorvxfer receive by itself, to the end" wait_screen mc "READY: press any key" 1 120
wait "$sz_pid"; sz_status=$?
check "sz on the other end ends with status 0 (got $sz_status)" test "$sz_status" -eq 0
check "the file arrives whole in minicom's folder" cmp -s "$work/minicom/folder/DOWN.BIN" "$work/peer/second/DOWN.BIN"
"${tmux[@]}" send-keys -t mc Enter

# Send: C-a s, the first upload protocol (zmodem), the file's name.
( cd "$work/peer/second" && exec timeout 120 rz -q <"$work/line-b" >"$work/line-b" ) &
rz_pid=$!
"${tmux[@]}" send-keys -t mc C-a s
check "minicom offers its upload protocols" wait_screen mc "[Upload]" 1 10
"${tmux[@]}" send-keys -t mc Enter
check "minicom asks for the files" wait_screen mc "Please enter file names" 1 10
"${tmux[@]}" send-keys -t mc -l "UP.BIN"
"${tmux[@]}" send-keys -t mc Enter
check "zorvxfer send runs to the end" wait_screen mc "READY: press any key" 1 120
wait "$rz_pid"; rz_status=$?
check "rz on the other end ends with status 0 (got $rz_status)" test "$rz_status" -eq 0
check "the file arrives whole on the other end" cmp -s "$work/peer/second/UP.BIN" "$work/minicom/folder/UP.BIN"
echo "--- minicom's screen"
"${tmux[@]}" capture-pane -p -t mc | sed '/^ *$/d'
kit_summary
