#!/usr/bin/env python3
"""Pairs "<comparison>:engine" with "<comparison>:anchor" benchmarks and prints their medians."""
import json
import sys

UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def main(paths):
    medians = {}
    order = []
    for path in paths:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue
        for b in data.get("benchmarks", []):
            if b.get("aggregate_name") != "median":
                continue
            name = b["run_name"]
            if ":" not in name:
                continue
            comparison, rest = name.split(":", 1)
            role, _, args = rest.partition("/")
            key = comparison + ("/" + args if args else "")
            ns = b["real_time"] * UNITS.get(b.get("time_unit", "ns"), 1.0)
            per_item = b.get("items_per_second")
            value, unit = (1e9 / per_item, "ns/item") if per_item else (ns, "ns")
            if key not in medians:
                medians[key] = {}
                order.append(key)
            medians[key][role] = (value, unit)
    for key in order:
        roles = medians[key]
        engine, anchor = roles.get("engine"), roles.get("anchor")
        if engine and anchor:
            print(f"{key} engine={engine[0]:.4g} anchor={anchor[0]:.4g} {engine[1]} ratio={engine[0] / anchor[0]:.3f}")
        elif engine:
            print(f"{key} engine={engine[0]:.4g} {engine[1]}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
