# What the shell tests share; sourced, not run. After `kit_start NAME TOOL...`:
#   $work          a temporary folder, removed at the end
#   pids+=(PID)    a process of ours, ended at the end
#   kit_at_end     a function the test may define: more to undo at the end
#   check WHAT COMMAND...   counts COMMAND's outcome as a passed or failed check
#   wait_text FILE TEXT SECONDS   true once FILE holds TEXT, false after SECONDS
#   wait_exists PATH SECONDS      true once PATH exists, false after SECONDS
#   wait_screen SESSION TEXT COUNT SECONDS   with tmux=(tmux -S SOCKET) set: true once
#                  the session's screen and what scrolled off it show TEXT COUNT times
#   kit_summary    the closing "N passed, N failed" line; its status is the verdict

kit_start() {  # kit_start NAME TOOL...: every TOOL must be there
  local name="$1"; shift
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing (scripts/setup.sh installs it)"; echo "0 passed, 1 failed"; exit 1; }
  done
  work="$(mktemp -d)"
  pids=()
  passed=0; failed=0
  trap kit_cleanup EXIT
}

kit_cleanup() {
  declare -F kit_at_end >/dev/null && kit_at_end
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}

check() {
  local what="$1"; shift
  if "$@"; then passed=$((passed + 1)); echo "ok:   $what"
  else failed=$((failed + 1)); echo "FAIL: $what"; fi
}

wait_text() {
  local file="$1" text="$2" seconds="$3"
  for _ in $(seq $((seconds * 10))); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

wait_exists() {
  for _ in $(seq $(($2 * 10))); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}

wait_screen() {
  local session="$1" text="$2" count="$3" seconds="$4"
  for _ in $(seq $((seconds * 10))); do
    [ "$("${tmux[@]}" capture-pane -p -S - -t "$session" 2>/dev/null | grep -cF -- "$text")" -ge "$count" ] && return 0
    sleep 0.1
  done
  return 1
}

kit_summary() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
