#!/usr/bin/env bash
# Boots our images in real firmware (Debian's OVMF under QEMU) and judges the
# run by the line the boot application prints. See vm/README.md.
#
#   vm/run-vm.sh [options] [-- extra QEMU arguments]
#
# Exit status: 0 PASS; 1 the run failed (FAIL line, or an --expect line
# missing); 2 no verdict (time-out, QEMU died, no result line); 3 setup error.
set -euo pipefail
export LC_ALL=C # a decimal point in $EPOCHREALTIME, whatever the caller's locale

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  cat <<'EOF'
Usage: vm/run-vm.sh [options] [-- extra QEMU arguments]

What to boot (relative paths are taken from the EFI build directory):
  --boot-app FILE      installed as \EFI\BOOT\BOOTX64.EFI (default: vm/DriversBoot.efi)
  --image FILE         copied to the disk's root (repeatable; default: the question
                       registry and both drivers)
  --file SRC=DEST      copied to DEST on the disk, e.g. vm/Check.efi=checks/Check.efi (repeatable)
  --expect TEXT        the serial output must also contain a line with TEXT (repeatable)

How:
  --name NAME          name of the run; its logs go to LOG-DIR/NAME (default: manual)
  --log-dir DIR        where run directories go (default: vm/out)
  --timeout SECONDS    hard limit for the machine (default: 120; interactive: 3600)
  --keep-vars          keep this run name's variable store from its previous run
                       (a second boot sees the non-volatile variables of the first)
  --screendump FILE    PNG of the screen once the result line is out (or at the time-out)
  --interactive        serial console on this terminal (leave QEMU with Ctrl-A X)
  --display KIND       QEMU's display (default: none; gtk or sdl for a window)
  --qemu-arg ARG       one more QEMU argument (repeatable); or put them after --
  --efi-build-dir DIR  the EFI build (default: build/efi, the efi preset's)
  --no-build           use the images as they are
  --build-only         build the EFI preset and stop
  -h, --help           this text

Environment: OVMF_CODE, OVMF_VARS (firmware files; default Debian's OVMF_CODE.fd/OVMF_VARS.fd);
  VM_EFI_BUILD_DIR (the default of --efi-build-dir, e.g. for every test of a CTest run).
EOF
}

fail_setup() {
  echo "run-vm: $*" >&2
  exit 3
}

# --- options ------------------------------------------------------------------
boot_app=vm/DriversBoot.efi
images=()
# The question registry first: RemoteDiagDxe registers its handlers with it at entry.
default_images=(stand-ins/question-registry/QuestionRegistryDxe.efi setup-pages/SetupPagesDxe.efi
  remote-diag/RemoteDiagDxe.efi)
files=()
expects=()
name=manual
log_dir=$root/vm/out
timeout=""
keep_vars=0
screendump=""
interactive=0
display=none
qemu_extra=()
efi_build=${VM_EFI_BUILD_DIR:-$root/build/efi}
build=1
build_only=0

while [[ $# -gt 0 ]]; do
  case $1 in
    --boot-app) boot_app=$2; shift 2 ;;
    --image) images+=("$2"); shift 2 ;;
    --file) files+=("$2"); shift 2 ;;
    --expect) expects+=("$2"); shift 2 ;;
    --name) name=$2; shift 2 ;;
    --log-dir) log_dir=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --keep-vars) keep_vars=1; shift ;;
    --screendump) screendump=$2; shift 2 ;;
    --interactive) interactive=1; shift ;;
    --display) display=$2; shift 2 ;;
    --qemu-arg) qemu_extra+=("$2"); shift 2 ;;
    --efi-build-dir) efi_build=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --build-only) build_only=1; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; qemu_extra+=("$@"); break ;;
    *) usage >&2; fail_setup "unknown option: $1" ;;
  esac
done
[[ ${#images[@]} -eq 0 ]] && images=("${default_images[@]}")
if [[ -z $timeout ]]; then
  if ((interactive)); then timeout=3600; else timeout=120; fi
fi
[[ $timeout =~ ^[0-9]+$ ]] || fail_setup "--timeout needs whole seconds, not '$timeout'"
[[ $name =~ ^[A-Za-z0-9._-]+$ ]] || fail_setup "--name may hold letters, digits, '.', '_' and '-' only"

# --- tools ----------------------------------------------------------------------
vm_packages=(qemu-system-x86 ovmf mtools socat)
((interactive)) && vm_packages+=(python3) # the terminal bridge (serial-terminal.py)
((build || build_only)) && vm_packages+=(cmake ninja-build clang lld llvm)
"$root/scripts/install-deps.sh" "${vm_packages[@]}" || fail_setup "cannot install ${vm_packages[*]}"

# --- images -----------------------------------------------------------------------
if ((build || build_only)); then
  build_log=$(mktemp)
  # Configure once; afterwards the build re-configures by itself when needed.
  if ! (cd "$root" &&
        { [[ -f $efi_build/build.ninja ]] || cmake --preset efi -B "$efi_build"; } &&
        cmake --build "$efi_build") >"$build_log" 2>&1; then
    cat "$build_log" >&2
    rm -f "$build_log"
    fail_setup "the EFI build failed"
  fi
  rm -f "$build_log"
  ((build_only)) && { echo "run-vm: EFI images built in $efi_build"; exit 0; }
fi

in_build() {
  if [[ $1 = /* ]]; then echo "$1"; else echo "$efi_build/$1"; fi
}

# --- the machine's disk and firmware -------------------------------------------------
run_dir=$log_dir/$name
mkdir -p "$run_dir"
esp=$run_dir/esp
rm -rf "$esp"
mkdir -p "$esp/EFI/BOOT"

put() { # SOURCE DEST-below-the-root
  local source dest
  source=$(in_build "$1")
  dest=$2
  [[ -f $source ]] || fail_setup "no such image: $source (build it, or check the path)"
  mkdir -p "$(dirname "$esp/$dest")"
  cp "$source" "$esp/$dest"
}
put "$boot_app" EFI/BOOT/BOOTX64.EFI
for image in "${images[@]}"; do
  put "$image" "$(basename "$image")"
done
for mapping in "${files[@]}"; do
  [[ $mapping == *=* ]] || fail_setup "--file needs SRC=DEST, not '$mapping'"
  put "${mapping%%=*}" "${mapping#*=}"
done

ovmf_code=${OVMF_CODE:-/usr/share/OVMF/OVMF_CODE.fd}
ovmf_vars=${OVMF_VARS:-/usr/share/OVMF/OVMF_VARS.fd}
[[ -f $ovmf_code && -f $ovmf_vars ]] || fail_setup "OVMF not found ($ovmf_code, $ovmf_vars)"
vars=$run_dir/OVMF_VARS.fd
if ((!keep_vars)) || [[ ! -f $vars ]]; then
  cp "$ovmf_vars" "$vars"
fi

serial_raw=$run_dir/serial.log
serial=$run_dir/serial.txt
debugcon=$run_dir/debugcon.log
monitor=$run_dir/monitor.sock
rm -f "$serial_raw" "$serial" "$debugcon" "$monitor" "$run_dir/qemu.log"

# q35 under TCG (KVM hangs the guest here); no network unless asked for (a NIC
# with a boot option costs minutes of PXE); the disk is a FAT view of the
# directory above; VGA so that there is a screen to dump (or to show in a
# window with --display); the serial port
# carries everything ConOut prints; port 0x402 is a private debug log.
qemu=(qemu-system-x86_64
  -machine q35,accel=tcg -nodefaults -no-user-config -nic none
  -m 256M -smp 1
  -drive "if=pflash,format=raw,unit=0,readonly=on,file=$ovmf_code"
  -drive "if=pflash,format=raw,unit=1,file=$vars"
  -drive "if=none,id=esp,format=raw,file=fat:rw:$esp" -device ide-hd,drive=esp,bootindex=0
  -vga std -display "$display"
  -debugcon "file:$debugcon" -global isa-debugcon.iobase=0x402)
bridge=0
if ((interactive)) && command -v python3 >/dev/null; then
  # The serial port on a socket, bridged to this terminal by serial-terminal.py
  # (which rewrites the terminal's function keys into the PC-ANSI ones OVMF
  # reads, and keeps the log); the monitor on a socket of its own for Ctrl-A X.
  bridge=1
  serial_socket=$run_dir/serial.sock
  rm -f "$serial_socket"
  qemu+=(-chardev "socket,id=console,path=$serial_socket,server=on,wait=off" -serial chardev:console)
  [[ -n $screendump ]] || qemu+=(-monitor "unix:$monitor,server,nowait")
elif ((interactive)); then
  qemu+=(-chardev "stdio,id=console,mux=on,logfile=$serial_raw" -serial chardev:console -mon chardev=console)
else
  qemu+=(-serial "file:$serial_raw")
fi
if [[ -n $screendump ]]; then
  # The machine stays (stopped) after its shutdown, so its last screen can be dumped.
  qemu+=(-monitor "unix:$monitor,server,nowait" -no-shutdown)
fi
qemu+=("${qemu_extra[@]}")
printf '%q ' "${qemu[@]}" >"$run_dir/command.txt"
echo >>"$run_dir/command.txt"

# The serial log without carriage returns and terminal control sequences.
clean_serial() {
  if [[ -f $serial_raw ]]; then
    tr -d '\r' <"$serial_raw" | sed -e 's/\x1b\[[0-9;?=]*[A-Za-z]//g' -e 's/\x1b[()][A-Z0-9]//g' >"$serial"
  else
    : >"$serial"
  fi
}
result_line() {
  clean_serial
  grep -E -m1 'VM-RESULT: (PASS|FAIL)' "$serial" || true
}
monitor_command() {
  printf '%s\n' "$1" | socat -t 2 - "UNIX-CONNECT:$monitor" >/dev/null 2>&1 || true
}
take_screendump() {
  [[ -S $monitor ]] || return 0
  local target
  target=$(realpath -m "$screendump")
  rm -f "$target"
  monitor_command "screendump $target -f png"
  for _ in $(seq 50); do
    [[ -s $target ]] && return 0
    sleep 0.1
  done
  echo "run-vm: no screendump was written to $target" >&2
}

# --- boot -------------------------------------------------------------------------
start=$EPOCHREALTIME
to_result=""
timed_out=0
if ((bridge)); then
  "${qemu[@]}" >"$run_dir/qemu.log" 2>&1 &
  qemu_pid=$!
  set +e
  timeout --foreground "$timeout" python3 "$root/vm/serial-terminal.py" "$serial_socket" "$monitor" "$serial_raw"
  bridge_status=$?
  set -e
  ((bridge_status == 124)) && timed_out=1
  kill "$qemu_pid" 2>/dev/null || true
  set +e
  wait "$qemu_pid" 2>/dev/null
  qemu_status=$?
  set -e
elif ((interactive)); then
  set +e
  timeout --foreground --kill-after=5 "$timeout" "${qemu[@]}"
  qemu_status=$?
  set -e
  ((qemu_status == 124 || qemu_status == 137)) && timed_out=1
else
  "${qemu[@]}" >"$run_dir/qemu.log" 2>&1 &
  qemu_pid=$!
  # A runner stopped from outside (CTest's time-out, Ctrl-C) takes its machine along.
  trap 'kill "$qemu_pid" 2>/dev/null; echo "run-vm: $name: stopped" >&2; exit 2' INT TERM
  deadline=$(awk -v s="$start" -v t="$timeout" 'BEGIN { printf "%.3f", s + t }')
  while kill -0 "$qemu_pid" 2>/dev/null; do
    if [[ -z $to_result && -n $(result_line) ]]; then
      to_result=$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.1f", e - s }')
      if [[ -n $screendump ]]; then
        sleep 0.5 # let the console finish drawing
        take_screendump
        monitor_command quit
      fi
    fi
    if awk -v now="$EPOCHREALTIME" -v d="$deadline" 'BEGIN { exit !(now > d) }'; then
      timed_out=1
      [[ -n $screendump ]] && take_screendump
      kill "$qemu_pid" 2>/dev/null || true
      sleep 1
      kill -9 "$qemu_pid" 2>/dev/null || true
      break
    fi
    sleep 0.1
  done
  set +e
  wait "$qemu_pid" 2>/dev/null
  qemu_status=$?
  set -e
  trap - INT TERM
fi
elapsed=$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.1f", e - s }')

# A session on the terminal or in a window is judged by the user who had it.
if ((interactive)) || [[ $display != none ]]; then
  printf '\033[0m\n' # the machine's last colours and line stay behind otherwise
  ((timed_out)) && echo "run-vm: $name: the ${timeout}-second limit ended the machine" >&2
  echo "run-vm: $name: the machine ended after ${elapsed} s; logs in $run_dir"
  exit 0
fi

# --- verdict: the boot application's line, never QEMU's exit status --------------------
result=$(result_line)
missing=()
for text in "${expects[@]}"; do
  grep -F -q -- "$text" "$serial" || missing+=("$text")
done
timing="in ${elapsed} s"
[[ -n $to_result ]] && timing+=" (result line after ${to_result} s)"

show_log() {
  echo "--- serial output (last 40 lines of $serial) ---" >&2
  tail -n 40 "$serial" >&2
  echo "---" >&2
}

if [[ $result == *"VM-RESULT: PASS"* ]] && ! grep -q 'VM-RESULT: FAIL' "$serial" && [[ ${#missing[@]} -eq 0 ]]; then
  echo "run-vm: $name: PASS $timing; logs in $run_dir"
  exit 0
fi
if [[ -n $result ]]; then
  show_log
  echo "run-vm: $name: FAIL $timing: $result" >&2
  for text in "${missing[@]}"; do
    echo "run-vm: $name: no line with: $text" >&2
  done
  exit 1
fi
show_log
if ((timed_out)); then
  echo "run-vm: $name: NO VERDICT: no result line within ${timeout} s; logs in $run_dir" >&2
else
  echo "run-vm: $name: NO VERDICT: QEMU ended (status $qemu_status) $timing without a result line; logs in $run_dir" >&2
  [[ -s $run_dir/qemu.log ]] && cat "$run_dir/qemu.log" >&2
fi
exit 2
