#!/usr/bin/env bash
# Captures real transfer streams between lrzsz, gkermit and C-Kermit peers over
# pseudo-terminals and writes them as seed inputs in the corpus folders, in each fuzz
# target's input format (see fuzz/FuzzSupport.h: a control byte, then up to 63 bytes of
# line data, per step). Rerun after a change to a target's input format:
#
#   fuzz/capture_seeds.sh [MODEMS.DAT]   (writes fuzz/corpus/<target>/captured-* and seed-*)
#
# The other targets get hand-made seeds here too (seed-*): the login script the program
# writes, an INI file, the first records of a built MODEMS.DAT (when given), settings
# strings, telnet negotiation, modem commands, a board login and clean transfer runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
exec python3 - "$here/corpus" "$work" "${1:-}" <<'PY'
import fcntl, os, pty, select, subprocess, sys, termios, time, tty

corpus, work, modems_dat = sys.argv[1], sys.argv[2], sys.argv[3]

def run_pair(send_argv, recv_argv, files, limit=20):
    """Runs a sender and a receiver, each on its own pseudo-terminal, relaying between
    them; returns (what the sender sent, what the receiver sent)."""
    src, dst = os.path.join(work, "src"), os.path.join(work, "dst")
    for d in (src, dst):
        subprocess.run(["rm", "-rf", d]); os.makedirs(d)
    for name, data in files.items():
        with open(os.path.join(src, name), "wb") as f: f.write(data)
    ends = []
    for argv, cwd in ((send_argv, src), (recv_argv, dst)):
        master, slave = pty.openpty()
        tty.setraw(slave)
        # The terminal is the peer's controlling one: C-Kermit opens /dev/tty.
        proc = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                                preexec_fn=lambda: (os.setsid(), fcntl.ioctl(0, termios.TIOCSCTTY, 0)))
        os.close(slave)
        ends.append((master, proc))
    (sm, sp), (rm, rp) = ends
    sent, answered = bytearray(), bytearray()
    deadline = time.time() + limit
    open_fds = {sm, rm}
    while open_fds and time.time() < deadline and (sp.poll() is None or rp.poll() is None):
        ready, _, _ = select.select(list(open_fds), [], [], 0.2)
        for fd in ready:
            try: data = os.read(fd, 4096)
            except OSError: open_fds.discard(fd); continue
            if not data: open_fds.discard(fd); continue
            if fd == sm: sent += data; os.write(rm, data)
            else: answered += data; os.write(sm, data)
    for master, proc in ends:
        if proc.poll() is None: proc.kill()
        proc.wait(); os.close(master)
    return bytes(sent), bytes(answered)

def steps(stream):
    """Line data in the targets' step format: control byte = length, no time passing."""
    out = bytearray()
    for i in range(0, len(stream), 63):
        piece = stream[i:i + 63]
        out.append(len(piece)); out += piece
    return bytes(out)

def save(target, name, data, kind="captured"):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, kind + "-" + name), "wb") as f: f.write(data)

def seed(target, name, data):
    save(target, name, data, "seed")

sample = {"hello.txt": b"Hello, world.\r\nA second line.\n" * 3,
          "bytes.bin": bytes(range(256)) + bytes([0x18, 0x11, 0x13, 0x0d, 0x2a, 0xff]) * 8}
one = {"bytes.bin": sample["bytes.bin"]}

# ZMODEM: sz to rz.
sent, answered = run_pair(["sz", "hello.txt", "bytes.bin"], ["rz"], sample)
save("zmodem_receiver", "sz", b"\x00" + steps(sent))
save("zmodem_sender", "rz", b"\x01" + bytes([1]) + b"x" * 64 + bytes([30]) + b"y" * 30 + steps(answered))
save("zmodem_frames", "sz", b"\x00" * 7 + sent[:4000])
save("zmodem_frames", "rz", b"\x00" * 7 + answered[:4000])
sent, answered = run_pair(["sz", "-e", "bytes.bin"], ["rz"], one)
save("zmodem_receiver", "sz-escaped", b"\x00" + steps(sent))

# XMODEM and YMODEM (variant codes 1 CRC, 2 1K, 3 YMODEM).
for code, send, recv in ((1, ["sx", "bytes.bin"], ["rx", "-c", "got"]),
                         (2, ["sx", "-k", "bytes.bin"], ["rx", "-c", "got"]),
                         (3, ["sb", "hello.txt", "bytes.bin"], ["rb"])):
    sent, answered = run_pair(send, recv, sample if code == 3 else one)
    save("xymodem_receiver", f"{send[0]}-{code}", bytes([code]) + steps(sent))
    save("xymodem_sender", f"{recv[0]}-{code}", bytes([code, 16]) + b"z" * 256 + steps(answered))

# Kermit: gkermit to gkermit, C-Kermit to gkermit and gkermit to C-Kermit.
for label, send, recv in (("gkermit", ["gkermit", "-i", "-P", "-q", "-s", "hello.txt", "bytes.bin"],
                           ["gkermit", "-i", "-P", "-q", "-r"]),
                          ("ckermit-send", ["kermit", "-i", "-s", "bytes.bin"], ["gkermit", "-i", "-P", "-q", "-r"]),
                          ("ckermit-receive", ["gkermit", "-i", "-P", "-q", "-s", "bytes.bin"], ["kermit", "-i", "-r"])):
    sent, answered = run_pair(send, recv, sample)
    # Check types of our end: 3 (CRC), long packets, repeat counts.
    save("kermit_receiver", label, bytes([2 | 4 | 8]) + steps(sent))
    save("kermit_sender", label, bytes([2 | 4 | 8, 16]) + b"k" * 256 + steps(answered))
    save("kermit_packet", label, b"\x00" * 9 + sent[:4000])

# Hand-made seeds.
login = "\r\n".join([
    "TIMEOUT 30", "ON_TIMEOUT_GOTO :TIMEOUT", "'Graphics prompt", 'WAITFOR "?"', "PAUSE 3", 'SEND "n^M"',
    'WAITFOR "?"', 'SEND "demo^M"', 'WAITFOR "?"', 'SEND "^M"', 'WAITFOR "?"', 'SEND "demo^M"',
    "WAITFOR \"Scan Message Base Since 'Last read' (Enter)=yes?\"", 'SEND "n^M"', 'WAITFOR "?"',
    'SEND "D^M"', 'WAITFOR "?"', 'SEND "DEMO.ZIP^M"', 'WAITFOR "?"', 'SEND "Z^M"', 'PROTOCOL "ZMODEM"',
    "DOWNLOAD", 'CAPTURE "session.log"', 'INPUT reply', 'SEND reply', "CLOSECAPTURE", 'SETTINGS "9600,N,8,1"',
    "PORT 2", "DIAL 5551234", "HANGUP", 'UPLOAD "up.bin"', ":TIMEOUT", "END", ""]).encode()
seed("script_load", "login", login)
login = login[:1020] + b"\r\n" * ((4 - len(login[:1020]) % 4) % 4)
answers = bytes([1 | 2 << 3, 3]) + b"Do you want ANSI graphics (Y/N)?"[:3] + bytes([3 | 4 << 3, 20]) + b"What is your FIRST name?"[:20]
seed("script_run", "login", bytes([len(login) // 4]) + login + b"\x01\x00" + answers)
seed("script_run", "wait-loop", bytes([12]) + b'TIMEOUT 2\r\nON_TIMEOUT_GOTO :A\r\n:A\r\nWAITFOR "x"\r\nEND\r\n'[:48] + b"\x01\x01")

ini = (b"[Settings]\r\nPort=2\r\nSettings=9600,N,8,1\r\n  Blanks =  around  \r\n\r\n; comment\r\n"
       b"[Modem]\r\nInit=ATZ^M\r\nDial=ATDT\r\n[settings]\r\nPort=3\r\n[Empty]\r\n")
seed("ini_file", "sample", bytes([len(ini) // 8, len(ini) % 8]) + ini + b"\x05Modem\x04Dial" + b"ATDP")
if modems_dat:
    data = open(modems_dat, "rb").read()
    records = 6
    seed("modems_dat", "first-records", records.to_bytes(4, "little") + data[4:4 + 447 * records])
for text in (b"9600,N,8,1", b"115200,e,7,2", b"300,O,5,1.5", b"110,S,4,1", b"230400,M,8,2"):
    seed("settings_string", text.split(b",")[0].decode(), text)

IAC, DO, DONT, WILL, WONT, SB, SE = 255, 253, 254, 251, 252, 250, 240
hostile = bytes([IAC, DO, 0, IAC, WILL, 0, IAC, WILL, 1, IAC, DO, 3, IAC, SB, 24, 1, IAC, SE, IAC, IAC,
                 13, 0, 13, 10, IAC, DONT, 1, IAC, WONT, 3, IAC, 241])
seed("telnet_codec", "negotiation", bytes([8]) + b"ab\xff\r\x00\r\nz" + b"\x01" + bytes([len(hostile) - 1]) + hostile)

def modem(*pieces):
    out = bytearray()
    for when, text in pieces:
        text = text.encode()
        for i in range(0, len(text), 31):
            part = text[i:i + 31]
            while len(part) < 7: part += b" "   # the step format takes 7-31 bytes of terminal data
            out.append(when << 5 | len(part)); out += part
    return bytes(out)
seed("hayes_modem", "commands", modem((0, "ATZ\r"), (0, "ATE0V1Q0S0=2S7=30\r"), (0, "ATS0?S7?&V I3\r"),
                                      (0, "AT&C1&D2\r"), (0, "ATDT5551234\r")) + bytes([2]) +
     modem((7, "+++"), (7, "ATO\r"), (0, "ATH0\r")) + bytes([5, 0, 0]) + modem((0, "ATA\r")))

def board(*lines):
    return b"".join(bytes([1 << 6 | len(l)]) + l for l in lines)
seed("bbs_line", "login", board(b"n\r", b"demo\r", b"\r", b"demo\r", b"n\r", b"D\r", b"DEMO.ZIP\r", b"Z\r",
                                b"\xff\xfd\x00\xff\xfb\x00", b"G\r"))
seed("bbs_line", "visitor", board(b"y\r", b"visitor\r", b"welcome\r", b"C\r", b"N\r", b"\r", b"L\r", b"G\r"))

for target, choices in (("zmodem_link", (0, 1 | 2, 4 | 8, 16)), ("xymodem_link", (0, 1, 2, 3 | 8)),
                        ("kermit_link", (4 | 8, 32, 16))):
    for choice in choices:
        data = bytes(range(256))[:200]
        # a clean run, then the same with a flipped bit, a dropped byte and a long pause
        seed(target, f"clean-{choice}", bytes([choice, 8]) + data[:8 * (32 if target == "zmodem_link" else 16)][:200])
        seed(target, f"damaged-{choice}", bytes([choice, 8]) + data + bytes([0x01, 10, 0x30, 3, 0x40, 0, 0x70, 2, 0xB0, 5]))
PY
