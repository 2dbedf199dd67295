#!/usr/bin/env python3
"""Fails when the folders of a driver include each other in a cycle.

Each driver (setup-pages/, remote-diag/) is made of folders, one per part of
its work (entry/, flags/, settings/, ...). A folder may use another's
interface, but two folders that include each other, directly or through
others, are one piece of code in two places: this check reads every
#include "folder/File.h" line of the drivers' sources and prints each cycle
between folders it finds, then exits with 1. Without a cycle it prints
nothing and exits with 0.
"""
import os
import re
import sys

DRIVERS = ("setup-pages", "remote-diag")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_graph(root, driver):
    base = os.path.join(root, driver)
    folders = {}
    for dirpath, _, files in os.walk(base):
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, base)
            part = rel.split(os.sep)[0] if os.sep in rel else "."
            with open(path, encoding="utf-8", errors="replace") as source:
                text = source.read()
            for included in INCLUDE.findall(text):
                # "folder/File.h" names another part of the driver; a bare
                # name is beside the including file, in its own folder.
                head = included.split("/")[0]
                if "/" in included and os.path.isdir(os.path.join(base, head)) and head != part:
                    folders.setdefault(part, {}).setdefault(head, []).append(f"{driver}/{rel}")
    return folders


def cycles(graph):
    found, seen = [], set()
    def walk(node, path):
        for nxt in sorted(graph.get(node, {})):
            if nxt in path:
                cycle = path[path.index(nxt):] + [nxt]
                key = frozenset(cycle)
                if key not in seen:
                    seen.add(key)
                    found.append(cycle)
            elif len(path) < 16:
                walk(nxt, path + [nxt])
    for start in sorted(graph):
        walk(start, [start])
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    failed = False
    for driver in DRIVERS:
        graph = folder_graph(root, driver)
        for cycle in cycles(graph):
            failed = True
            steps = []
            for a, b in zip(cycle, cycle[1:]):
                steps.append(f"  {a}/ includes {b}/ ({graph[a][b][0]})")
            print(f"{driver}: include cycle " + " -> ".join(c + "/" for c in cycle))
            print("\n".join(steps))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
