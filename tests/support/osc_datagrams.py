"""Datagrams encoded by liblo, each with the decoding expected from it.

Prints one JSON list of {"hex": datagram, "messages": [[address, [args as text]], ...]}.
With --corpus DIR, also writes each datagram to DIR as a seed file.
"""
import json
import socket
import struct
import sys

import liblo


def capture(sink, target, item):
    liblo.send(target, item)
    return sink.recv(70000)


def main():
    sink = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sink.bind(("127.0.0.1", 0))
    sink.settimeout(5)
    target = liblo.Address("127.0.0.1", sink.getsockname()[1], liblo.UDP)

    M = liblo.Message
    cases = [
        (M("/Console/Name"), [["/Console/Name", []]]),
        (M("/Console/Name", ("s", "SD12 Tour")), [["/Console/Name", ["SD12 Tour"]]]),
        (M("/orvo/scene", ("i", 12)), [["/orvo/scene", ["12"]]]),
        (M("/orvo/scene", ("i", -7)), [["/orvo/scene", ["-7"]]]),
        (M("/orvo/scene", ("i", 2147483647), ("i", -2147483648)), [["/orvo/scene", ["2147483647", "-2147483648"]]]),
        (M("/orvo/scene", ("f", 12.5)), [["/orvo/scene", ["12.5"]]]),
        (M("/f", ("f", 3.0), ("f", 2500000.0), ("f", 0.5), ("f", -42.0), ("f", 999999.0)),
         [["/f", ["3", "2.5e+06", "0.5", "-42", "999999"]]]),
        (M("/f", ("f", 1000000.0), ("f", 0.001), ("f", 123.456)), [["/f", ["1e+06", "0.001", "123.456"]]]),
        (M("/b", ("T", True), ("F", False), ("i", 5)), [["/b", ["1", "0", "5"]]]),
        # Decoding stops at the first tag it does not know, keeping what came before.
        (M("/blob", ("i", 5), ("b", b"xyz"), ("s", "after")), [["/blob", ["5"]]]),
        (M("/d", ("s", "x"), ("d", 1.5), ("i", 1)), [["/d", ["x"]]]),
        (M("/Input_Channels/12/Channel_Input/name", ("s", "  Kick In ")),
         [["/Input_Channels/12/Channel_Input/name", ["  Kick In "]]]),
        (M("/Snapshots/name", ("i", 3), ("i", 150), ("i", 0), ("s", "Intro")),
         [["/Snapshots/name", ["3", "150", "0", "Intro"]]]),
        (M("/utf8", ("s", "\u00c9clair \u00e0 la cr\u00e8me"), ("s", "")), [["/utf8", ["\u00c9clair \u00e0 la cr\u00e8me", ""]]]),
        # Address lengths over every remainder of four.
        (M("/abc", ("s", "abc")), [["/abc", ["abc"]]]),
        (M("/abcd", ("s", "abcd")), [["/abcd", ["abcd"]]]),
        (M("/abcde", ("s", "abcde"), ("i", 1)), [["/abcde", ["abcde", "1"]]]),
        (liblo.Bundle(M("/one", ("i", 1)), M("/two", ("s", "b")), M("/three")),
         [["/one", ["1"]], ["/two", ["b"]], ["/three", []]]),
        (liblo.Bundle(), []),
    ]

    out = []
    datagrams = []
    for item, expected in cases:
        data = capture(sink, target, item)
        datagrams.append(data)
        out.append({"hex": data.hex(), "messages": expected})

    # liblo cannot nest bundles itself: wrap two of its bundles in an outer one.
    inner1 = capture(sink, target, liblo.Bundle(M("/in/1", ("i", 1)), M("/in/2", ("i", 2))))
    inner2 = capture(sink, target, liblo.Bundle(M("/in/3", ("s", "deep"))))
    last = capture(sink, target, M("/after", ("T", True)))
    nested = b"#bundle\0" + struct.pack(">Q", 1)
    for element in (inner1, inner2, last):
        nested += struct.pack(">I", len(element)) + element
    datagrams.append(nested)
    out.append({"hex": nested.hex(),
                "messages": [["/in/1", ["1"]], ["/in/2", ["2"]], ["/in/3", ["deep"]], ["/after", ["1"]]]})

    if len(sys.argv) == 3 and sys.argv[1] == "--corpus":
        for i, data in enumerate(datagrams):
            with open("%s/liblo-%02d.osc" % (sys.argv[2], i), "wb") as f:
                f.write(data)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
