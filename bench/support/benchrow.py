"""Rows of the benchmark table for Python benchmarks (bench/support/BenchRow.h for C++).

A row is one line on stdout:
    BENCH-ROW<TAB>benchmark<TAB>figure<TAB>target<TAB>verdict<TAB>how measured
Anything else a benchmark prints goes to stderr as progress.
"""
import os
import sys


def row(benchmark, figure, target="", verdict="", how=""):
    fields = [str(f).replace("\t", " ").replace("\n", " ") for f in (benchmark, figure, target, verdict, how)]
    print("BENCH-ROW\t" + "\t".join(fields), flush=True)


def times(ratio):
    return f"{ratio:.3f}×"


def at_most(value, limit):
    return "met" if value <= limit else "missed"


def progress(text):
    print(text, file=sys.stderr, flush=True)


def source_dir():
    return os.environ.get("BENCH_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def efi_build_dir():
    return os.environ.get("BENCH_EFI_BUILD_DIR", os.path.join(source_dir(), "build", "efi"))
