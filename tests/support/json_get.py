#!/usr/bin/python3
"""Prints values of a JSON file read by Python's json module, one per line, as JSON.

json_get.py FILE PATH...   PATH: keys and indexes separated by dots, e.g. prises.0.en_cours;
                           "len:" before a path prints the length of that list.
"""
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    data = json.load(f)
for path in sys.argv[2:]:
    length = path.startswith("len:")
    value = data
    for part in (path[4:] if length else path).split("."):
        if part == "":
            continue
        value = value[int(part)] if isinstance(value, list) else value[part]
    print(len(value) if length else json.dumps(value, ensure_ascii=False))
