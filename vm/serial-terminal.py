#!/usr/bin/env python3
"""The VM's serial console on this terminal, for vm/run-vm.sh --interactive.

OVMF's serial terminal speaks PC-ANSI: it reads F1..F10 as Esc [ M..V, Home,
End, Page Up/Down, Insert and Delete as Esc [ H, K, I, G, @, X. A terminal
emulator sends xterm's sequences instead (F10 is Esc [ 2 1 ~), which OVMF reads
as a lone Esc: F10 would leave a form instead of saving it. This bridge puts
the terminal in raw mode, passes the machine's output through (and into the
serial log), and rewrites the keys the user types into PC-ANSI.

    serial-terminal.py SERIAL-SOCKET MONITOR-SOCKET LOG-FILE

Ctrl-A X quits the machine (through QEMU's monitor), as QEMU's own console
does; Ctrl-A Ctrl-A sends a Ctrl-A.
"""
import os
import select
import socket
import sys
import termios
import time
import tty

ESC = b"\x1b"
# xterm (and VT220) key sequences -> PC-ANSI as OVMF's terminal reads them.
KEYS = {
    b"\x1bOP": b"\x1b[M", b"\x1bOQ": b"\x1b[N", b"\x1bOR": b"\x1b[O", b"\x1bOS": b"\x1b[P",
    b"\x1b[11~": b"\x1b[M", b"\x1b[12~": b"\x1b[N", b"\x1b[13~": b"\x1b[O", b"\x1b[14~": b"\x1b[P",
    b"\x1b[15~": b"\x1b[Q", b"\x1b[17~": b"\x1b[R", b"\x1b[18~": b"\x1b[S", b"\x1b[19~": b"\x1b[T",
    b"\x1b[20~": b"\x1b[U", b"\x1b[21~": b"\x1b[V",
    b"\x1bOA": b"\x1b[A", b"\x1bOB": b"\x1b[B", b"\x1bOC": b"\x1b[C", b"\x1bOD": b"\x1b[D",
    b"\x1b[A": b"\x1b[A", b"\x1b[B": b"\x1b[B", b"\x1b[C": b"\x1b[C", b"\x1b[D": b"\x1b[D",
    b"\x1b[H": b"\x1b[H", b"\x1bOH": b"\x1b[H", b"\x1b[1~": b"\x1b[H", b"\x1b[7~": b"\x1b[H",
    b"\x1b[F": b"\x1b[K", b"\x1bOF": b"\x1b[K", b"\x1b[4~": b"\x1b[K", b"\x1b[8~": b"\x1b[K",
    b"\x1b[5~": b"\x1b[I", b"\x1b[6~": b"\x1b[G", b"\x1b[2~": b"\x1b[@", b"\x1b[3~": b"\x1b[X",
}
# A sequence not complete after this long is what it is (a lone Esc, say).
SEQUENCE_SECONDS = 0.05


def could_grow(pending):
    return any(key.startswith(pending) and key != pending for key in KEYS)


def translate(pending):
    """The bytes to send for a complete sequence, or the bytes unchanged."""
    return KEYS.get(pending, pending)


def connect(path, attempts=100):
    for _ in range(attempts):
        try:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.connect(path)
            return sock
        except OSError:
            time.sleep(0.1)
    raise SystemExit(f"serial-terminal: cannot connect to {path}")


def monitor_quit(path):
    try:
        sock = connect(path, attempts=5)
        sock.sendall(b"quit\n")
        sock.close()
    except SystemExit:
        pass


def main():
    serial_path, monitor_path, log_path = sys.argv[1:4]
    serial = connect(serial_path)
    log = open(log_path, "ab")
    stdin = sys.stdin.fileno()
    saved = termios.tcgetattr(stdin) if os.isatty(stdin) else None
    if saved is not None:
        tty.setraw(stdin)
    pending = b""
    pending_since = 0.0
    ctrl_a = False
    try:
        while True:
            timeout = SEQUENCE_SECONDS if pending else None
            ready, _, _ = select.select([serial, stdin], [], [], timeout)
            if serial in ready:
                data = serial.recv(65536)
                if not data:
                    return
                os.write(sys.stdout.fileno(), data)
                log.write(data)
                log.flush()
            if stdin in ready:
                typed = os.read(stdin, 1024)
                if not typed:
                    return
                out = b""
                for byte in typed:
                    char = bytes([byte])
                    if ctrl_a:
                        ctrl_a = False
                        if char in (b"x", b"X"):
                            monitor_quit(monitor_path)
                            return
                        out += char
                        continue
                    if char == b"\x01" and not pending:
                        ctrl_a = True
                        continue
                    if pending or char == ESC:
                        if char == ESC and pending:
                            out += translate(pending)
                            pending = b""
                        pending += char
                        pending_since = time.monotonic()
                        if not could_grow(pending):
                            out += translate(pending)
                            pending = b""
                        continue
                    out += char
                if out:
                    serial.sendall(out)
            if pending and time.monotonic() - pending_since >= SEQUENCE_SECONDS:
                serial.sendall(translate(pending))
                pending = b""
    finally:
        if saved is not None:
            termios.tcsetattr(stdin, termios.TCSADRAIN, saved)
        log.close()


if __name__ == "__main__":
    main()
