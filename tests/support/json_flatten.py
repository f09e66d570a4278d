#!/usr/bin/python3
"""Prints a JSON file as one line per value, in file order: path, type, value.

Strict reading: the file must be UTF-8 without a byte-order mark, without NaN or Infinity and
without repeated keys. Strings are printed as the hex of their UTF-8 bytes, floats with repr().
"""
import json
import sys


class Obj(list):
    pass


def pairs(items):
    keys = [k for k, _ in items]
    if len(set(keys)) != len(keys):
        raise ValueError("repeated key in " + repr(keys))
    return Obj(items)


def refuse(name):
    raise ValueError("not JSON: " + name)


def walk(path, value, out):
    if isinstance(value, Obj):
        out.append(f"{path}\tobj\t{len(value)}")
        for key, item in value:
            walk(f"{path}/{key}", item, out)
    elif isinstance(value, list):
        out.append(f"{path}\tarr\t{len(value)}")
        for i, item in enumerate(value):
            walk(f"{path}/{i}", item, out)
    elif isinstance(value, bool):
        out.append(f"{path}\tbool\t{'true' if value else 'false'}")
    elif isinstance(value, int):
        out.append(f"{path}\tint\t{value}")
    elif isinstance(value, float):
        out.append(f"{path}\tfloat\t{value!r}")
    elif isinstance(value, str):
        out.append(f"{path}\tstr\t{value.encode('utf-8').hex()}")
    elif value is None:
        out.append(f"{path}\tnull\t")
    else:
        raise ValueError("unexpected " + repr(value))


def main():
    raw = open(sys.argv[1], "rb").read()
    if raw.startswith(b"\xef\xbb\xbf"):
        raise ValueError("byte-order mark")
    text = raw.decode("utf-8", errors="strict")
    value = json.loads(text, object_pairs_hook=pairs, parse_constant=refuse)
    out = []
    walk("", value, out)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
