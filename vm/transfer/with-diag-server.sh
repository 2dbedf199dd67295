#!/usr/bin/env bash
# Runs a VM test against the test's own HTTP server (diag-server.py) on
# 127.0.0.1, reached by the guest only through QEMU's restricted user network:
# 10.0.2.100:8000 in the guest is forwarded (socat) to the server's port, and
# nothing else is reachable.
#
#   with-diag-server.sh --work DIR [--serve SRC=PATH]... [--expect-upload NAME=SRC[:BYTES]]...
#                       [--expect-upload-holding PATTERN=TEXT]... [--expect-request TEXT]...
#                       [--no-upload NAME]... -- RUNNER ARGS...
#
# --serve           SRC (relative paths from the EFI build) is served at /PATH
# --expect-upload   after the run the server holds NAME with the content of SRC
#                   (its first BYTES only when given)
# --expect-upload-holding  exactly one upload matches the shell PATTERN, and it
#                   holds TEXT (a run's remote names carry the time)
# --expect-request  a line of the server's request log holds TEXT
# --no-upload       the server holds no upload matching the shell PATTERN NAME
# The runner's status is kept unless a server check fails (then 1).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
efi_build=${VM_EFI_BUILD_DIR:-$root/build/efi}
work="" serves=() uploads=() holdings=() requests=() absent=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --work) work=$2; shift 2 ;;
    --serve) serves+=("$2"); shift 2 ;;
    --expect-upload) uploads+=("$2"); shift 2 ;;
    --expect-upload-holding) holdings+=("$2"); shift 2 ;;
    --expect-request) requests+=("$2"); shift 2 ;;
    --no-upload) absent+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "with-diag-server: unknown option $1" >&2; exit 3 ;;
  esac
done
[[ -n $work && $# -gt 0 ]] || { echo "with-diag-server: --work DIR and a runner are needed" >&2; exit 3; }
"$root/scripts/install-deps.sh" python3 socat || exit 3

in_build() { if [[ $1 = /* ]]; then echo "$1"; else echo "$efi_build/$1"; fi; }

rm -rf "$work"
mkdir -p "$work/served" "$work/uploads"
for mapping in "${serves[@]}"; do
  source=$(in_build "${mapping%%=*}")
  dest=$work/served/${mapping#*=}
  [[ -f $source ]] || { echo "with-diag-server: no such file: $source" >&2; exit 3; }
  mkdir -p "$(dirname "$dest")"
  cp "$source" "$dest"
done

python3 "$here/diag-server.py" --root "$work/served" --uploads "$work/uploads" \
  --port-file "$work/port" --log "$work/requests.log" 2>"$work/server.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [[ -s $work/port ]] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.log" >&2; exit 3; }
  sleep 0.1
done
[[ -s $work/port ]] || { echo "with-diag-server: the server did not start" >&2; exit 3; }
port=$(cat "$work/port")

status=0
"$@" --qemu-arg -netdev \
  --qemu-arg "user,id=n0,restrict=on,guestfwd=tcp:10.0.2.100:8000-cmd:socat - TCP:127.0.0.1:$port" \
  --qemu-arg -device --qemu-arg "virtio-net-pci,netdev=n0,romfile=" || status=$?

failed=0
check_fail() { echo "with-diag-server: $1" >&2; failed=1; }
for expectation in "${uploads[@]}"; do
  name=${expectation%%=*}
  spec=${expectation#*=}
  source=$(in_build "${spec%%:*}")
  stored=$work/uploads/$name
  if [[ ! -f $stored ]]; then
    check_fail "the server holds no upload $name"
  elif [[ $spec == *:* ]]; then
    cmp -s <(head -c "${spec##*:}" "$source") "$stored" || check_fail "upload $name differs from the first ${spec##*:} bytes of $source"
  else
    cmp -s "$source" "$stored" || check_fail "upload $name differs from $source"
  fi
done
for expectation in "${holdings[@]}"; do
  pattern=${expectation%%=*}
  text=${expectation#*=}
  matches=()
  for stored in "$work/uploads/"$pattern; do
    [[ -f $stored ]] && matches+=("$stored")
  done
  if [[ ${#matches[@]} -ne 1 ]]; then
    check_fail "${#matches[@]} uploads match $pattern (1 expected)"
  elif ! grep -qF -- "$text" "${matches[0]}"; then
    check_fail "upload $(basename "${matches[0]}") does not hold '$text'"
  fi
done
for text in "${requests[@]}"; do
  grep -qF -- "$text" "$work/requests.log" || check_fail "no request line with '$text'"
done
for name in "${absent[@]}"; do
  for stored in "$work/uploads/"$name; do
    [[ ! -e $stored ]] || check_fail "the server holds $(basename "$stored")"
  done
done
if ((failed)); then
  echo "with-diag-server: requests:" >&2
  cat "$work/requests.log" >&2
  exit 1
fi
echo "with-diag-server: the server's checks hold ($(wc -l <"$work/requests.log") requests)"
exit "$status"
