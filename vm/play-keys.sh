#!/usr/bin/env bash
# Plays the user of a VM: boots it with vm/run-vm.sh and a QEMU monitor of
# its own, then runs the steps in order, each waiting for the one before:
#
#   --step "line TEXT"      wait until TEXT appears on the console after where
#                           the previous "line" or "until" step's match ended
#                           (so the same text can be awaited again, and a text
#                           the browser draws, which ends no line, too)
#   --step "keys K1 K2..."  press monitor keys (ret, esc, down, f10, y, spc...)
#   --step "until K TEXT"   press key K every 2 s until TEXT appears (as for
#                           "line"; dialogs shown on the way are answered by
#                           the same key)
#   --step "sleep SECONDS"  pause (a form draws, a save finishes under TCG)
#   --step "shot FILE"      a PNG of the screen
#
#   vm/play-keys.sh [--line-timeout SECONDS] --step ... <run-vm.sh options...>
#
# After the last step the machine runs on until the boot application ends it;
# the verdict is run-vm.sh's. Exit status: run-vm.sh's; 2 also when a line
# never appeared (the machine is stopped then).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
steps=()
args=()
name=manual
log_dir=$here/out
line_timeout=180
while (($#)); do
  case $1 in
    --step) steps+=("$2"); shift 2 ;;
    --line-timeout) line_timeout=$2; shift 2 ;;
    --name) name=$2; args+=("$1" "$2"); shift 2 ;;
    --log-dir) log_dir=$2; args+=("$1" "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

source "$here/monitor-lib.sh"
serial=$log_dir/$name/serial.log
rm -f "$serial"
vm_start_with_monitor "${args[@]}"

# The console as text lines (carriage returns and terminal sequences gone).
console() {
  [[ -f $serial ]] || return 0
  tr -d '\r' <"$serial" | sed -e 's/\x1b\[[0-9;?=]*[A-Za-z]//g'
}

matched=0 # where in the console's text the last "line" or "until" step's match ended
status=0
for step in "${steps[@]}"; do
  word=${step%% *}
  rest=${step#* }
  case $word in
    line | until)
      key=""
      if [[ $word == until ]]; then
        key=${rest%% *}
        rest=${rest#* }
      fi
      found=""
      deadline=$((SECONDS + line_timeout))
      next_press=$SECONDS
      # Looked for once more after the machine ended (it may print the line last).
      while :; do
        running=0
        kill -0 "$vm_runner" 2>/dev/null && running=1
        # The whole console as one text (the browser draws without line ends).
        found=$(console | awk -v RS='\001' -v after="$matched" -v text="$rest" \
          '{ at = index(substr($0, after + 1), text); if (at) print after + at + length(text) - 1; exit }')
        [[ -z $found ]] && ((running)) && ((SECONDS < deadline)) || break
        if [[ -n $key ]] && ((SECONDS >= next_press)); then
          vm_monitor "sendkey $key"
          next_press=$((SECONDS + 2))
        fi
        sleep 0.2
      done
      if [[ -z $found ]]; then
        echo "play-keys: $name: no line with \"$rest\" (step \"$step\")" >&2
        status=2
        break
      fi
      matched=$found
      ;;
    keys)
      for key in $rest; do
        vm_monitor "sendkey $key"
        sleep 0.3
      done
      ;;
    sleep) sleep "$rest" ;;
    shot)
      mkdir -p "$(dirname "$rest")"
      rm -f "$rest"
      vm_picture "$(realpath -m "$rest")"
      ;;
    *)
      echo "play-keys: unknown step \"$step\"" >&2
      status=3
      break
      ;;
  esac
done
if ((status != 0)); then
  vm_monitor quit
fi
set +e
wait "$vm_runner"
runner_status=$?
set -e
((status != 0)) && exit "$status"
exit "$runner_status"
