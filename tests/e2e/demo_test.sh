#!/usr/bin/env bash
# The demo run (make run, scripts/demo.sh) as a user meets it: a file that is not in the
# demo area is refused before anything starts; a download that stops short of the file
# ends the run with a clear word instead of leaving the window waiting; a good run shows
# the program's own status lines and ends with the file.
set -uo pipefail
bin="${ZORV_BIN_DIR:?}"
src="${ZORV_SOURCE_DIR:?}"
export BUILD="$(dirname "$bin")"
unset QT_QPA_PLATFORM DISPLAY  # the demo brings its own virtual display
source "$src/tests/support/kit.sh"
kit_start demo
out="$work/out"
has() { grep -qF -- "$1" "$out"; }
is() { [ "$1" = "$2" ]; }
# Not in the area: said at once, before the board or a window starts.
for file in NOPE.ZIP ../accounts .hidden; do
  start=$SECONDS
  timeout 20 "$src/scripts/demo.sh" "$file" >"$out" 2>&1
  status=$?
  check "$file: status 2 (got $status)" is "$status" 2
  check "$file: told it is not in the demo area" has "demo: $file is not in the demo area"
  check "$file: nothing started" test "$(grep -c . "$out")" -eq 1
  check "$file: at once" test $((SECONDS - start)) -lt 10
done

# The board is busy: the window would wait for somebody to press DownLoad again or
# Cancel; the run closes it and says why.
BBS_OPTIONS="--busy" timeout 300 "$src/scripts/demo.sh" DEMO.ZIP >"$out" 2>&1
status=$?
check "busy board: status 1 (got $status)" is "$status" 1
check "busy board: the program's status lines are shown" has "  zorvdial: ZORV is busy"
check "busy board: the run says it stopped without the file, and why" has 'demo: the download stopped without the file ("ZORV is busy (connection refused by 127.0.0.1:'

# A good run.
timeout 300 "$src/scripts/demo.sh" DEMO.ZIP >"$out" 2>&1
status=$?
check "good run: status 0 (got $status)" is "$status" 0
check "good run: the program's status lines are shown" has "  zorvdial: File Transferred successfully"
check "good run: the file arrived" has "demo: the file arrived whole"

[ "$failed" -eq 0 ] || cat "$out"
kit_summary
