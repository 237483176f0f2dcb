#!/usr/bin/env bash
# The installed tree: `cmake --install` of the build into a temporary prefix, then its
# file list, the package's documents as Debian keeps them (machine-readable copyright,
# gzipped changelog and manual pages), the desktop entries (desktop-file-validate; the
# menu shows zorvterm in a terminal, not zorvdial without its fields), every manual page
# rendered without a warning, the D-Bus service file, and the installed programs at work:
# zorvxfer receiving from sz, MODEMS.DAT found in the prefix, and zorvscript running the
# example of zorvscript(5) against the installed demo board.
#
#   check_install.sh          installs the build in ZORV_BUILD_DIR into a temporary prefix
#   check_install.sh PREFIX   checks what is installed there already (CI: /usr, by dpkg)
set -uo pipefail
src="${ZORV_SOURCE_DIR:?}"
installed="${1:-}"
cmake="${CMAKE_COMMAND:-cmake}"
source "$src/tests/support/kit.sh"
kit_start package desktop-file-validate man sz
# Nothing of the user's own settings or data is read or touched.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
mkdir -p "$HOME"


if [ -n "$installed" ]; then
  prefix="$installed"
else
  prefix="$work/prefix"
  if ! "$cmake" --install "${ZORV_BUILD_DIR:?}" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install"; echo "0 passed, 1 failed"; exit 1
  fi
fi

expected=(
  bin/zorvdial bin/zorvscript bin/zorvxfer bin/zorvmodems bin/zorvbbs bin/zorvterm
  share/zorvdial/MODEMS.DAT share/zorvdial/demo-bbs/accounts share/zorvdial/demo-bbs/files/DEMO.ZIP
  share/man/man1/zorvdial.1.gz share/man/man1/zorvscript.1.gz share/man/man1/zorvxfer.1.gz
  share/man/man1/zorvmodems.1.gz share/man/man1/zorvbbs.1.gz share/man/man1/zorvterm.1.gz
  share/man/man5/zorvscript.5.gz
  share/doc/zorvdial/copyright share/doc/zorvdial/changelog.gz
  share/applications/zorvdial.desktop share/applications/zorvterm.desktop
  share/icons/hicolor/scalable/apps/zorvdial.svg
  share/dbus-1/services/ZORVDialer.ZORVDialerForm.service
)
for file in "${expected[@]}"; do check "installed $file" test -s "$prefix/$file"; done
for program in zorvdial zorvscript zorvxfer zorvmodems zorvbbs zorvterm; do
  check "$program is executable" test -x "$prefix/bin/$program"
done
# Build helpers, tests and benchmarks stay out of an installation.
[ -n "$installed" ] || check "nothing else in bin/" test "$(ls "$prefix/bin" | sort | tr '\n' ' ')" = \
  "zorvbbs zorvdial zorvmodems zorvscript zorvterm zorvxfer "

for entry in zorvdial zorvterm; do
  check "desktop entry $entry valid" desktop-file-validate "$prefix/share/applications/$entry.desktop"
done
# The menu offers what works when started from it: zorvterm, in a terminal. zorvdial
# needs its fields (without them it only shows its usage) or a GetFile call: hidden.
key() { sed -n "s/^$2=//p" "$prefix/share/applications/$1.desktop"; }
check "the menu entry runs zorvterm in a terminal"   test "$(key zorvterm Exec)" = zorvterm -a "$(key zorvterm Terminal)" = true -a -z "$(key zorvterm NoDisplay)"
check "the zorvdial entry is hidden from the menu" test "$(key zorvdial NoDisplay)" = true
check "the hidden entry starts what runs without fields" test "$(key zorvdial Exec)" = "zorvdial --service"

# Debian's conventions for a package's documents: a machine-readable copyright naming
# the project, the changelog in Debian's format for this version, everything gzipped
# without a name or time in it (the same sources make the same package).
doc="$prefix/share/doc/zorvdial"
check "copyright is machine-readable" grep -qx \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$doc/copyright"
check "copyright names the project" grep -qx "Copyright: [0-9-]* ZORV Dialer developers" "$doc/copyright"
check "copyright covers every file" grep -qx "Files: \*" "$doc/copyright"
version="$("$prefix/bin/zorvdial" --version | sed -n 's/^zorvdial //p')"
check "the changelog's first entry is this version ($version)" \
  sh -c 'gzip -dc "$0" | head -n 1 | grep -qx "zorvdial ($1) [a-z]*; urgency=[a-z]*"' "$doc/changelog.gz" "$version"
check "the changelog's entry is signed with a date" \
  sh -c 'gzip -dc "$0" | grep -q "^ -- ZORV Dialer developers <[^>]*>  [A-Z][a-z][a-z], [0-9]"' "$doc/changelog.gz"
gzipped_clean() {  # whole, and with no name or time stored in the header
  gzip -t "$1" || return 1
  [ "$(od -An -tu1 -j3 -N5 "$1" | tr -s ' ')" = " 0 0 0 0 0" ] || { echo "name or time stored"; return 1; }
}
for file in "${expected[@]}"; do
  case "$file" in *.gz) check "$(basename "$file") is gzipped cleanly" gzipped_clean "$prefix/$file" ;; esac
done
check "D-Bus service starts the installed zorvdial in service mode" grep -qx \
  "Exec=$prefix/bin/zorvdial --service" "$prefix/share/dbus-1/services/ZORVDialer.ZORVDialerForm.service"
check "D-Bus service name" grep -qx "Name=ZORVDialer.ZORVDialerForm" \
  "$prefix/share/dbus-1/services/ZORVDialer.ZORVDialerForm.service"

# D-Bus activation from the installed files: a private session bus that knows only the
# installed service folder starts zorvdial --service for a client that asks the name, and
# the program answers with GetFile in its interface (introspection shows no window).
activation() {
  command -v dbus-daemon >/dev/null && command -v gdbus >/dev/null || { echo "no dbus-daemon or gdbus"; return 1; }
  cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$work</listen>
  <servicedir>$prefix/share/dbus-1/services</servicedir>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
  QT_QPA_PLATFORM=offscreen dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 \
    3>"$work/bus.address" 2>"$work/bus.log" &
  pids+=($!)
  wait_text "$work/bus.address" "unix:" 10 || return 1
  local address
  address="$(head -n 1 "$work/bus.address")"
  DBUS_SESSION_BUS_ADDRESS="$address" timeout 60 gdbus introspect --session --dest ZORVDialer.ZORVDialerForm \
    --object-path /ZORVDialer/ZORVDialerForm >"$work/introspect.txt" 2>&1
  grep -q "GetFile" "$work/introspect.txt" || { cat "$work/introspect.txt" "$work/bus.log"; return 1; }
}
check "a D-Bus call starts the installed zorvdial --service, which offers GetFile" activation

# Every page renders, and man has nothing to warn about.
man_clean() {
  MANWIDTH=80 man --warnings -l "$1" >"$work/page.txt" 2>"$work/page.err" || return 1
  [ ! -s "$work/page.err" ] || { cat "$work/page.err"; return 1; }
  grep -q "^NAME" "$work/page.txt"
}
for file in "${expected[@]}"; do
  case "$file" in share/man/*) check "man -l $(basename "$file") without warnings" man_clean "$prefix/$file" ;; esac
done

check "zorvxfer --help" sh -c '"$0" --help >/dev/null' "$prefix/bin/zorvxfer"
for program in zorvdial zorvscript zorvxfer zorvmodems zorvbbs zorvterm; do
  check "$program --version" sh -c '"$0" --version | grep -qx "$1 [0-9][0-9.]*"' "$prefix/bin/$program" "$program"
done

# The installed zorvxfer receives from sz over a pair of pipes.
mkdir -p "$work/xfer/in"
head -c 50000 /dev/urandom >"$work/xfer/sample.bin"
mkfifo "$work/xfer/to-sz" "$work/xfer/to-xfer"
# Each side opens its pipes inside the time limit, in an order that pairs them up.
(cd "$work/xfer" && exec timeout 60 sh -c 'exec sz -q sample.bin <to-sz >to-xfer') &
sz_pid=$!
timeout 60 sh -c 'exec "$0" --quiet receive "$1" >"$2" <"$3"' "$prefix/bin/zorvxfer" "$work/xfer/in" \
  "$work/xfer/to-sz" "$work/xfer/to-xfer"
xfer_status=$?
wait "$sz_pid"
sz_status=$?
check "zorvxfer received from sz (status $xfer_status, sz $sz_status)" test "$xfer_status" = 0 -a "$sz_status" = 0
check "the file arrived whole" cmp -s "$work/xfer/sample.bin" "$work/xfer/in/sample.bin"

# A program in the installed bin/ finds the installed MODEMS.DAT (nothing beside it, no
# copy of the user's).
place="$prefix/bin/zorv_modems_place.$$"
cp "${ZORV_BIN_DIR:?}/zorv_modems_place" "$place"
found="$("$place")"
rm -f "$place"
check "MODEMS.DAT found in the prefix ($found)" \
  test "${found% *}" = "$prefix/share/zorvdial/MODEMS.DAT" -a "${found##* }" -gt 0

# The installed demo board (no --area: the installed one) and the example of
# zorvscript(5), run by the installed zorvscript through the network modem.
"$prefix/bin/zorvbbs" --listen 127.0.0.1:0 >"$work/bbs.out" 2>"$work/bbs.log" &
pids+=($!)
if wait_text "$work/bbs.out" "listening on" 30; then
  port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/bbs.out")"
  mkdir -p "$work/script/land"
  printf '[PhoneBook]\r\n5559678=127.0.0.1:%s,telnet\r\n' "$port" >"$work/script/zorvscript.INI"
  sed -n '/^; demo.scr/,/^```$/p' "$src/doc/man/zorvscript.5.scd" | sed '$d' >"$work/script/demo.scr"
  (cd "$work/script/land" && timeout 120 "$prefix/bin/zorvscript" --config "$work/script" ../demo.scr \
    >"$work/script/out" 2>"$work/script/err")
  check "the example script ran to its END" grep -qx "RESULT 5100 Script Completed" "$work/script/out"
  check "the example script fetched DEMO.ZIP from the installed demo board" \
    cmp -s "$work/script/land/DEMO.ZIP" "$src/data/demo-bbs/files/DEMO.ZIP"
else
  cat "$work/bbs.out" "$work/bbs.log"
  check "zorvbbs starts with the installed demo board" false
fi

kit_summary
