#!/usr/bin/env bash
# The Fast Boot VM test: the platform with two of QEMU's debug-console
# devices on the extended CMOS bank's ports (q35 has no such bank), which
# record every byte written to each port and answer every read of the data
# port with 0xA4. After vm/play-keys.sh has played the user, the bytes must
# show what the handler writes, once per call: index 0x6B to port 0x72 twice
# (to read the byte, then to write it) and one byte to port 0x73 (bit 0 of
# the 0xA4 read set for Fast Boot on, 0xA5, or clear, 0xA4), the data bytes
# exactly VALUES.
#
#   fast-boot-cmos.sh LOG-DIR VALUES <play-keys.sh options...>
#   (VALUES: the data port's bytes in order, two hex digits each: "a5 a4")
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
log_dir=$1
expected=$2
shift 2
name=vm-platform-fast-boot-cmos
mkdir -p "$log_dir/$name"
index=$log_dir/$name/cmos-index-port.bin
data=$log_dir/$name/cmos-data-port.bin
rm -f "$index" "$data"

status=0
bash "$here/../play-keys.sh" --name "$name" --log-dir "$log_dir" "$@" \
  --qemu-arg -chardev --qemu-arg "file,id=cmosindex,path=$index" \
  --qemu-arg -device --qemu-arg "isa-debugcon,iobase=0x72,chardev=cmosindex,readback=0xff" \
  --qemu-arg -chardev --qemu-arg "file,id=cmosdata,path=$data" \
  --qemu-arg -device --qemu-arg "isa-debugcon,iobase=0x73,chardev=cmosdata,readback=0xa4" || status=$?

bytes() { od -An -v -tx1 "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
[[ -f $index && -f $data ]] || { echo "fast-boot-cmos: the port records are missing" >&2; exit 1; }
indexes=$(bytes "$index")
values=$(bytes "$data")
echo "fast-boot-cmos: port 0x72: ${indexes:-(nothing)}"
echo "fast-boot-cmos: port 0x73: ${values:-(nothing)}"
read -ra index_list <<<"$indexes"
read -ra value_list <<<"$values"
fail() { echo "fast-boot-cmos: $*" >&2; exit 1; }
((${#index_list[@]} > 0)) || fail "no CMOS access"
for byte in "${index_list[@]}"; do
  [[ $byte == 6b ]] || fail "an index other than 0x6B was written: 0x$byte"
done
((${#index_list[@]} == 2 * ${#value_list[@]})) || fail "not one read and one write of index 0x6B per data byte"
[[ $values == "$expected" ]] || fail "the data port's bytes are not \"$expected\""
exit "$status"
