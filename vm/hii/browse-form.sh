#!/usr/bin/env bash
# Runs a boot application that opens a form in OVMF's form browser (which
# waits for the user): once the serial output shows the marker line, waits for
# the browser to draw, writes a PNG of the screen and presses Esc through a
# QEMU monitor of its own, so the browser returns and the boot application
# can print its verdict. Everything else is vm/run-vm.sh's.
#
#   vm/hii/browse-form.sh --shot FILE [--visit "KEYS" --visit-shot FILE]
#                         [--marker TEXT] [--settle SECONDS]
#                         --name NAME --log-dir DIR <run-vm.sh options...>
#
# --visit: monitor key names (e.g. "down ret") pressed after the first
# picture, then a second picture and one more Esc (back to the first form).
# A word "wait:SECONDS" among them pauses there (for a form to open or a
# save to finish under TCG).
#
# Exit status: run-vm.sh's; 2 also when the marker never appeared or no
# picture was written.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
shot=""
visit=""
visit_shot=""
marker="HII-FORMS: browser open"
settle=4
name=""
log_dir=""
args=()
while (($#)); do
  case $1 in
    --shot) shot=$2; shift 2 ;;
    --visit) visit=$2; shift 2 ;;
    --visit-shot) visit_shot=$2; shift 2 ;;
    --marker) marker=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --name) name=$2; args+=("$1" "$2"); shift 2 ;;
    --log-dir) log_dir=$2; args+=("$1" "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
if [[ -z $shot || -z $name || -z $log_dir ]]; then
  echo "browse-form: --shot, --name and --log-dir are required" >&2
  exit 3
fi
command -v socat >/dev/null || "$here/../../scripts/install-deps.sh" socat

if [[ -n $visit && -z $visit_shot ]]; then
  echo "browse-form: --visit needs --visit-shot" >&2
  exit 3
fi
serial=$log_dir/$name/serial.log
rm -f "$serial" "$shot"
mkdir -p "$(dirname "$shot")"
shot=$(realpath -m "$shot")
if [[ -n $visit_shot ]]; then
  rm -f "$visit_shot"
  visit_shot=$(realpath -m "$visit_shot")
fi
sock_dir=$(mktemp -d /tmp/browse-form.XXXXXX)
sock=$sock_dir/monitor.sock
trap 'rm -rf "$sock_dir"' EXIT

monitor() {
  printf '%s\n' "$1" | socat -t 2 - "UNIX-CONNECT:$sock" >/dev/null 2>&1 || true
}

bash "$here/../run-vm.sh" "${args[@]}" --qemu-arg -monitor --qemu-arg "unix:$sock,server,nowait" &
runner=$!
seen=0
while kill -0 "$runner" 2>/dev/null; do
  if [[ -f $serial ]] && tr -d '\r' <"$serial" | grep -q -F -- "$marker"; then
    seen=1
    break
  fi
  sleep 0.2
done
picture() { # FILE
  monitor "screendump $1 -f png"
  for _ in $(seq 50); do
    [[ -s $1 ]] && return 0
    sleep 0.1
  done
}
if ((seen)); then
  sleep "$settle" # the browser draws its screen under TCG
  picture "$shot"
  if [[ -n $visit ]]; then
    for key in $visit; do
      case $key in
        wait:*) sleep "${key#wait:}" ;;
        *) monitor "sendkey $key"; sleep 0.5 ;;
      esac
    done
    sleep "$settle"
    picture "$visit_shot"
    monitor "sendkey esc"
    sleep 1
  fi
  # Leave the browser. A key pressed while a slow machine is still drawing
  # can be lost, so Esc is repeated until the machine has shut down (the
  # runner's own time-out bounds this).
  while kill -0 "$runner" 2>/dev/null; do
    monitor "sendkey esc"
    sleep 2
  done
fi
set +e
wait "$runner"
status=$?
set -e
if ((!seen)); then
  echo "browse-form: $name: the marker \"$marker\" never appeared" >&2
  ((status == 0)) && status=2
elif [[ ! -s $shot || ( -n $visit_shot && ! -s $visit_shot ) ]]; then
  echo "browse-form: $name: a picture was not written ($shot ${visit_shot})" >&2
  ((status == 0)) && status=2
else
  echo "browse-form: $name: screens while the formset was open: $shot ${visit_shot}"
fi
exit "$status"
