#!/usr/bin/env bash
# Runs a boot application whose dialogs wait for the user, and plays the user
# through a QEMU monitor of its own: for each step, in order, waits until the
# serial output shows the step's marker line, lets the machine draw, writes a
# PNG of the screen when asked, then presses the step's keys. Everything else
# is vm/run-vm.sh's.
#
#   vm/dialogs/press-keys.sh --when MARKER [--keys "KEYS"] [--shot FILE] ...
#                            [--settle SECONDS] --name NAME --log-dir DIR
#                            <run-vm.sh options...>
#
# KEYS are QEMU monitor key names ("shift-h e spc ret esc right"), pressed one
# after another. Keys typed before a dialog reads them wait in the keyboard's
# buffer, so a marker printed just before the dialog opens is enough.
#
# Exit status: run-vm.sh's; 2 also when a marker never appeared or a picture
# was not written.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
markers=()
keys=()
shots=()
settle=1
name=""
log_dir=""
args=()
while (($#)); do
  case $1 in
    --when) markers+=("$2"); keys+=(""); shots+=(""); shift 2 ;;
    --keys|--shot)
      if ((${#markers[@]} == 0)); then
        echo "press-keys: $1 before any --when" >&2
        exit 3
      fi
      last=$((${#markers[@]} - 1))
      if [[ $1 == --keys ]]; then keys[last]=$2; else shots[last]=$(realpath -m "$2"); fi
      shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --name) name=$2; args+=("$1" "$2"); shift 2 ;;
    --log-dir) log_dir=$2; args+=("$1" "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
if [[ -z $name || -z $log_dir || ${#markers[@]} -eq 0 ]]; then
  echo "press-keys: --name, --log-dir and at least one --when are required" >&2
  exit 3
fi
serial=$log_dir/$name/serial.log
rm -f "$serial"
for shot in "${shots[@]}"; do
  if [[ -n $shot ]]; then
    rm -f "$shot"
    mkdir -p "$(dirname "$shot")"
  fi
done
source "$here/../monitor-lib.sh"
vm_start_with_monitor "${args[@]}"
missing=""
for index in "${!markers[@]}"; do
  if ! vm_wait_for_line "$serial" "${markers[index]}"; then
    missing=${markers[index]}
    break
  fi
  sleep "$settle"
  [[ -n ${shots[index]} ]] && vm_picture "${shots[index]}"
  for key in ${keys[index]}; do
    vm_monitor "sendkey $key"
    sleep 0.2
  done
done
set +e
wait "$vm_runner"
status=$?
set -e
if [[ -n $missing ]]; then
  echo "press-keys: $name: the marker \"$missing\" never appeared" >&2
  ((status == 0)) && status=2
fi
for shot in "${shots[@]}"; do
  if [[ -n $shot && ! -s $shot ]]; then
    echo "press-keys: $name: the picture $shot was not written" >&2
    ((status == 0)) && status=2
  elif [[ -n $shot ]]; then
    echo "press-keys: $name: screen in $shot"
  fi
done
exit "$status"
