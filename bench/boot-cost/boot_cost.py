#!/usr/bin/env python3
"""Boot cost in OVMF: four boots of one machine, alternated round after round.

  nothing  the boot application starts nothing
  read     it reads a file of SetupPagesDxe.efi's size (the image itself) into memory
  drivers  it starts the question registry, SetupPagesDxe and RemoteDiagDxe
  floor    it starts HiiFloor.efi, which hands SetupPagesDxe's package lists to the HII
           database and does nothing else

Every boot has the same disk (all images on it; only \\EFI\\BOOT\\BOOTX64.EFI differs) and a fresh
copy of the variable store. vm/run-vm.sh lays out each variant's disk and checks that it passes;
then the rounds boot QEMU with the runner's own command line, each round in another order. Two
figures per boot: QEMU's wall time from start to exit, and the boot application's time-stamp
counter around each LoadImage and StartImage (BootCostBoot.cpp), which leaves out QEMU's and
the firmware's own start. Medians of the rounds, with the range seen.

A fifth boot, repeated --string-boots times, registers the setup strings in each encoding of
string_variants.py against each other (the same texts as UCS-2 blocks, without the pads before wide
characters, in SCSU, with DUPLICATE blocks, in STRINGS blocks): what the encoding costs the
database.

  boot_cost.py [--rounds N] [--string-boots N] [--efi-build DIR] [--compare DIR]

--compare DIR boots every variant from a second EFI build too (alternated with the first in the
same rounds) and prints both side by side: how a change is measured before it is kept.
"""
import argparse
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import benchrow  # noqa: E402

VARIANTS = ["nothing", "read", "drivers", "floor"]
APPS = {"nothing": "BootCostNothing", "read": "BootCostRead", "drivers": "BootCostDrivers", "floor": "BootCostFloor"}
IMAGES = ["stand-ins/question-registry/QuestionRegistryDxe.efi", "setup-pages/SetupPagesDxe.efi",
          "remote-diag/RemoteDiagDxe.efi", "bench/boot-cost/HiiFloor.efi"]
ENTRY_TARGET = 1.10


def prepare(source, efi_build, log_dir, name, variant):
    """Lays out the variant's disk with the VM runner and checks it passes; the QEMU command."""
    command = [os.path.join(source, "vm", "run-vm.sh"), "--no-build", "--efi-build-dir", efi_build,
               "--name", name, "--log-dir", log_dir, "--boot-app", f"bench/boot-cost/{APPS[variant]}.efi",
               "--expect", "VM-RESULT: PASS"]
    for image in IMAGES:
        command += ["--image", image]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"boot-cost: the {variant} boot does not pass:\n{done.stdout}{done.stderr}")
    run_dir = os.path.join(log_dir, name)
    with open(os.path.join(run_dir, "command.txt")) as text:
        return run_dir, shlex.split(text.read())


def boot(run_dir, qemu, vars_template):
    """One boot: wall seconds and the BOOT-COST lines of the serial log."""
    shutil.copyfile(vars_template, os.path.join(run_dir, "OVMF_VARS.fd"))
    serial = os.path.join(run_dir, "serial.log")
    if os.path.exists(serial):
        os.remove(serial)
    start = time.monotonic()
    subprocess.run(qemu, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    wall = time.monotonic() - start
    text = open(serial, "rb").read().decode("latin-1").replace("\r", "")
    if "VM-RESULT: PASS" not in text:
        raise SystemExit(f"boot-cost: a boot in {run_dir} did not pass (serial.log there)")
    figures = {}
    for line in text.splitlines():
        if line.startswith("BOOT-COST: "):
            words = line.split()[1:]
            if words[0] == "ticks-per-ms":
                figures["ticks-per-ms"] = int(words[1])
            elif len(words) >= 5 and words[1] == "load":
                figures[words[0] + " load"] = int(words[2])
                figures[words[0] + " start"] = int(words[4])
            elif len(words) >= 5 and words[1] == "read":
                figures[words[0] + " read"] = int(words[2])
                figures[words[0] + " copy"] = int(words[4])
            elif words[1:3] == ["list", "ticks:"]:
                for index, ticks in enumerate(words[3:]):
                    figures[f"list {index + 1}"] = int(ticks)
    return wall, figures


class Samples:
    def __init__(self):
        self.walls = []
        self.figures = {}

    def add(self, wall, figures):
        self.walls.append(wall)
        rate = figures.get("ticks-per-ms")
        for key, ticks in figures.items():
            if key != "ticks-per-ms" and rate:
                self.figures.setdefault(key, []).append(ticks / rate)

    def ms(self, key):
        return statistics.median(self.figures[key])

    def spread(self, key):
        return min(self.figures[key]), max(self.figures[key])


def measure(source, builds, rounds, log_dir):
    vars_template = os.environ.get("OVMF_VARS", "/usr/share/OVMF/OVMF_VARS.fd")
    boots = []
    for label, efi_build in builds:
        for variant in VARIANTS:
            run_dir, qemu = prepare(source, efi_build, log_dir, f"boot-cost-{label}-{variant}", variant)
            boots.append(((label, variant), run_dir, qemu))
    samples = {key: Samples() for key, _, _ in boots}
    for round_index in range(rounds):
        shift = round_index % len(boots)
        for key, run_dir, qemu in boots[shift:] + boots[:shift]:
            wall, figures = boot(run_dir, qemu, vars_template)
            samples[key].add(wall, figures)
            benchrow.progress(f"boot-cost: round {round_index + 1}/{rounds} {key[0]} {key[1]}: {wall:.2f} s "
                              + " ".join(f"{k}={v}" for k, v in sorted(figures.items())))
    return samples


def wall_figure(samples, label, rounds):
    nothing = statistics.median(samples[(label, "nothing")].walls)
    parts = []
    for variant in VARIANTS[1:]:
        walls = samples[(label, variant)].walls
        parts.append(f"{variant} {benchrow.times(statistics.median(walls) / nothing)} "
                     f"({min(walls) / nothing:.3f}–{max(walls) / nothing:.3f})")
    walls = samples[(label, "nothing")].walls
    return (", ".join(parts) + f"; nothing started {nothing:.2f} s ({min(walls):.2f}–{max(walls):.2f} s); "
            f"medians of {rounds} alternated boots, ranges in brackets")


def strings_row(source, efi_build, log_dir, boots):
    """Registration of the string-only package list with the setup strings in each encoding of
    string_variants.py, alternated in the same boots (StringsBoot.cpp)."""
    import string_variants

    array = open(os.path.join(efi_build, "setup-pages", "forms", "SetupPagesStrings.bin"), "rb").read()
    files = os.path.join(log_dir, "string-variants")
    os.makedirs(files, exist_ok=True)
    sizes = []
    command = [os.path.join(source, "vm", "run-vm.sh"), "--no-build", "--efi-build-dir", efi_build,
               "--name", "boot-cost-strings", "--log-dir", log_dir,
               "--boot-app", "bench/boot-cost/BootCostStrings.efi", "--expect", "VM-RESULT: PASS"]
    for index, how in enumerate(string_variants.VARIANTS):
        data = string_variants.variant(array, how)
        sizes.append(len(data))
        path = os.path.join(files, f"{index}.bin")
        with open(path, "wb") as out:
            out.write(data)
        command += ["--file", f"{path}=strings/{index}.bin"]
    times = {index: [] for index in range(len(sizes))}
    for number in range(boots):
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            raise SystemExit(f"boot-cost: the string encodings boot does not pass:\n{done.stdout}{done.stderr}")
        text = open(os.path.join(log_dir, "boot-cost-strings", "serial.txt"), encoding="latin-1").read()
        rate = int(next(l.split()[2] for l in text.splitlines() if l.startswith("BOOT-COST: ticks-per-ms")))
        for line in text.splitlines():
            words = line.split()
            if line.startswith("BOOT-COST: strings "):
                times[int(words[2])].append(int(words[3]) / rate)
        benchrow.progress(f"boot-cost: string encodings, boot {number + 1}/{boots}: "
                          + ", ".join(f"{string_variants.VARIANTS[i]} {statistics.median(t):.1f} ms"
                                      for i, t in times.items()))
    base = statistics.median(times[0])
    parts = []
    for index, how in enumerate(string_variants.VARIANTS):
        median = statistics.median(times[index])
        parts.append(f"{how} {sizes[index] / 1e6:.2f} MB {median:.1f} ms ({min(times[index]):.0f}–"
                     f"{max(times[index]):.0f})" + ("" if index == 0 else f" {benchrow.times(median / base)}"))
    return ("The setup strings' encoding: one string-only list registered by OVMF's HII database",
            "; ".join(parts) + f"; medians of {len(times[0])} registrations, alternated in {boots} boots")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=int(os.environ.get("BENCH_BOOT_ROUNDS", "5")))
    parser.add_argument("--efi-build", default=benchrow.efi_build_dir())
    parser.add_argument("--compare")
    parser.add_argument("--string-boots", type=int, default=int(os.environ.get("BENCH_STRING_BOOTS", "3")))
    parser.add_argument("--log-dir", default=os.environ.get("BENCH_WORK_DIR", os.path.join(
        benchrow.source_dir(), "build", "host", "bench")))
    args = parser.parse_args()
    source = benchrow.source_dir()
    log_dir = os.path.abspath(os.path.join(args.log_dir, "boot-cost"))
    builds = [("a", os.path.abspath(args.efi_build))]
    if args.compare:
        builds.append(("b", os.path.abspath(args.compare)))
    samples = measure(source, builds, args.rounds, log_dir)

    if args.compare:
        for label, efi_build in builds:
            drivers, floor = samples[(label, "drivers")], samples[(label, "floor")]
            print(f"{efi_build}: whole boot {wall_figure(samples, label, args.rounds)}")
            print(f"  SetupPagesDxe.efi load {drivers.ms('SetupPagesDxe.efi load'):.1f} ms, "
                  f"start {drivers.ms('SetupPagesDxe.efi start'):.1f} ms; HiiFloor.efi load "
                  f"{floor.ms('HiiFloor.efi load'):.1f} ms, start {floor.ms('HiiFloor.efi start'):.1f} ms")
        return

    how = "Debian's OVMF under QEMU (TCG), vm/run-vm.sh's machine, on this machine while other builds shared it"
    benchrow.row("Boot cost in OVMF: each boot's wall time against the boot that starts nothing",
                 wall_figure(samples, "a", args.rounds), "", "", how + "; QEMU's wall time from start to exit")

    drivers, floor = samples[("a", "drivers")], samples[("a", "floor")]
    entry, floor_entry = drivers.ms("SetupPagesDxe.efi start"), floor.ms("HiiFloor.efi start")
    ratio = entry / floor_entry
    low, high = drivers.spread("SetupPagesDxe.efi start")
    floor_low, floor_high = floor.spread("HiiFloor.efi start")
    benchrow.row("SetupPagesDxe's entry vs the floor (the same package lists handed to the HII database, "
                 "nothing else)",
                 f"{benchrow.times(ratio)} (StartImage {entry:.0f} ms, {low:.0f}–{high:.0f}; the floor's "
                 f"{floor_entry:.0f} ms, {floor_low:.0f}–{floor_high:.0f}; LoadImage {drivers.ms('SetupPagesDxe.efi load'):.0f} "
                 f"and {floor.ms('HiiFloor.efi load'):.0f} ms, reading the file alone "
                 f"{samples[('a', 'read')].ms('SetupPagesDxe.efi read'):.0f} ms)",
                 f"≤ {benchrow.times(ENTRY_TARGET)}", benchrow.at_most(ratio, ENTRY_TARGET),
                 how + "; the boot application's time-stamp counter, medians of the same boots")

    benchmark, figure = strings_row(source, builds[0][1], log_dir, args.string_boots)
    benchrow.row(benchmark, figure, "", "", how + "; BootCostStrings.efi's time-stamp counter around each "
                 "HiiAddPackages (the list removed again after each)")

    lists = [floor.ms(f"list {index}") for index in range(1, 6)]
    copy = samples[("a", "read")].ms("SetupPagesDxe.efi copy")
    benchrow.row("The floor's five package lists, each registered by OVMF's HII database (not ours but for "
                 "HiiAddPackages' copy of the list)",
                 ", ".join(f"{ms:.0f}" for ms in lists) + f" ms ({sum(lists):.0f} ms of the floor's "
                 f"{floor_entry:.0f} ms); CopyMem of 1.9 MB {copy:.1f} ms",
                 "", "", how + "; HiiFloor.efi's time-stamp counter around each HiiAddPackages, BootCostRead.efi's "
                 "around a copy of the file it read")


if __name__ == "__main__":
    main()
