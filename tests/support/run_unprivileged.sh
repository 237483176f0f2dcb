#!/bin/sh
# Runs a test program as an ordinary user. Run by root, a test of what happens when a
# file may not be read or a folder not written cannot happen (root may do both), so the
# test would only skip itself. Root runs it as nobody, with a home and a temporary folder
# of its own; anyone else runs it as they are. Where that is not possible (no setpriv, or
# nobody may not reach the program) it runs as root and the test reports itself skipped.
#
#   run_unprivileged.sh PROGRAM [ARGUMENT...]
[ "$(id -u)" = 0 ] || exec "$@"
if ! command -v setpriv >/dev/null 2>&1; then
  echo "run_unprivileged: no setpriv (util-linux): running as root"
  exec "$@"
fi
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
if ! as_nobody test -x "$1"; then
  echo "run_unprivileged: nobody may not run $1 (a folder on its way is closed): running as root"
  exec "$@"
fi
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
chown nobody:nogroup "$home"
HOME=$home TMPDIR=$home XDG_RUNTIME_DIR=$home as_nobody "$@"
status=$?
exit $status
