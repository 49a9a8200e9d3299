#!/usr/bin/env python3
"""Writes the seeds of the item record fuzz target into item_record/.

The first byte of a seed chooses what the rest is loaded as: 0 item3pl, 1 item3pn,
2 itempcl, 3 itemgrn, 4 itemgrl, 5 itemgr, 6 the base item, 7 a quadrature record,
8 a subtest, 9 a subtest's settings. Every seed is a valid record, little-endian.
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "item_record"
OUT.mkdir(exist_ok=True)


def text(s):
    return bytes([len(s)]) + s.encode()


def variable(name, kind):
    # name, label, start and end column, type, kind, width, offset, design flags,
    # format index, print format
    return (text(name) + text("") + struct.pack("<ii", 0, 0) + b"B" + struct.pack("<i", kind)
            + b"\x01" + struct.pack("<i", 0) + b"\x00" + struct.pack("<i", -1) + text("%d"))


def item_part(categories):
    return struct.pack("<iiffiii", categories, 34, -4.0, 8.0, 1, 1, 8)


steps = struct.pack("<fff", 0.75, 0.0, -0.75)
seeds = {
    "item3pl": b"\x00" + variable("A", 101) + item_part(2) + struct.pack("<ffff", 1.7, 1.2, -0.5, 0.2),
    "item3pn": b"\x01" + variable("B", 102) + item_part(2) + struct.pack("<fff", 0.8, 0.25, 0.0),
    "itempcl": b"\x02" + variable("C", 103) + item_part(4) + struct.pack("<ffhf", 1.0, 0.0, 3, 1.7) + steps,
    "itemgrn": b"\x03" + variable("D", 105) + item_part(4) + struct.pack("<ffh", 1.0, 0.5, 3) + steps,
    "itemgrl": b"\x04" + variable("E", 106) + item_part(4) + struct.pack("<ffh", 1.0, 0.5, 3) + steps
    + struct.pack("<f", 1.7),
    "itemgr": b"\x05" + variable("F", 0) + item_part(3) + struct.pack("<ffhff", 1.0, 0.0, 2, 0.5, -0.5),
    "item": b"\x06" + variable("G", 0) + item_part(2),
    "quadrecord": b"\x07" + struct.pack("<iddii", 5, -2.0, 4.0, 1, 1) + struct.pack("<5i", 10, 11, 12, -1, -1),
    "subtest": b"\x08" + struct.pack("<if", 1, 250.0) + text("Maths") + struct.pack("<fifi", 50.0, 1, 1.0, 2)
    + struct.pack("<dd", 200.0, 300.0) + struct.pack("<H", 3) + struct.pack("<3i", 0, 1, 2),
    # location, name, minimum, points, range, scale, subtest id, test id, weight
    "settings": b"\x09" + struct.pack("<d", 0.0) + text("Maths")
    + struct.pack("<didd", -4.0, 34, 8.0, 1.0) + struct.pack("<iid", 1, 1, 1.0),
}
for name, data in seeds.items():
    (OUT / name).write_bytes(data)
