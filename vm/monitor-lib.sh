# Helpers for scripts that play the user of a VM through a QEMU monitor of
# their own (vm/dialogs/press-keys.sh); sourced, not run.
#
#   vm_start_with_monitor <run-vm.sh options...>  starts vm/run-vm.sh in the
#       background with a monitor socket; sets vm_runner (its PID) and
#       vm_monitor_socket; the socket's directory goes at exit
#   vm_monitor COMMAND                            one monitor command
#   vm_picture FILE                               a PNG of the screen (waits up to 5 s)
#   vm_wait_for_line FILE TEXT                    waits until FILE holds TEXT (carriage
#       returns ignored); status 1 when the runner ended first

vm_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

vm_start_with_monitor() {
  command -v socat >/dev/null || "$vm_lib_dir/../scripts/install-deps.sh" socat
  vm_monitor_dir=$(mktemp -d /tmp/vm-monitor.XXXXXX)
  vm_monitor_socket=$vm_monitor_dir/monitor.sock
  trap 'rm -rf "$vm_monitor_dir"' EXIT
  bash "$vm_lib_dir/run-vm.sh" "$@" --qemu-arg -monitor --qemu-arg "unix:$vm_monitor_socket,server,nowait" &
  vm_runner=$!
}

vm_monitor() {
  printf '%s\n' "$1" | socat -t 2 - "UNIX-CONNECT:$vm_monitor_socket" >/dev/null 2>&1 || true
}

vm_picture() {
  vm_monitor "screendump $1 -f png"
  for _ in $(seq 50); do
    [[ -s $1 ]] && return 0
    sleep 0.1
  done
}

vm_wait_for_line() {
  while kill -0 "$vm_runner" 2>/dev/null; do
    if [[ -f $1 ]] && tr -d '\r' <"$1" | grep -q -F -- "$2"; then
      return 0
    fi
    sleep 0.2
  done
  return 1
}
