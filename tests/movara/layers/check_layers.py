#!/usr/bin/env python3
"""Fails when the framework's areas include each other in a cycle.

An area is a folder of movara/ (movara/include, the public headers, is not
one). A file's `#include "area/..."` lines are its area's edges; the check
prints every cycle it finds and exits 1, or prints the layers and exits 0.
Run by ctest as movara_area_layers. Usage: check_layers.py MOVARA_DIR
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def area_graph(root):
    areas = {d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)) and d != "include"}
    graph = {a: set() for a in areas}
    for area in areas:
        for folder, _, files in os.walk(os.path.join(root, area)):
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    for target in INCLUDE.findall(f.read()):
                        other = target.split("/", 1)[0]
                        if other in areas and other != area:
                            graph[area].add(other)
    return graph


def cycles(graph):
    found, state, stack = [], {}, []

    def visit(a):
        state[a] = "open"
        stack.append(a)
        for b in sorted(graph[a]):
            if state.get(b) == "open":
                found.append(stack[stack.index(b):] + [b])
            elif b not in state:
                visit(b)
        stack.pop()
        state[a] = "done"

    for a in sorted(graph):
        if a not in state:
            visit(a)
    return found


def layers(graph):
    depth = {}

    def level(a):
        if a not in depth:
            depth[a] = 1 + max((level(b) for b in graph[a]), default=-1)
        return depth[a]

    for a in graph:
        level(a)
    return depth


def main():
    graph = area_graph(sys.argv[1])
    found = cycles(graph)
    for c in found:
        print("cycle: " + " -> ".join(c))
    if found:
        return 1
    depth = layers(graph)
    for n in range(max(depth.values(), default=-1) + 1):
        print(f"layer {n}: " + " ".join(sorted(a for a in depth if depth[a] == n)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
