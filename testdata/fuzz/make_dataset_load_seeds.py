#!/usr/bin/env python3
"""Writes the seeds of the dataset loading fuzz target into dataset_load/.

The first byte of a seed chooses the way the bytes are loaded: 0 fixed-column text
lines, 1 fixed-length records, 2 a SAS transport file (the hand-built fixtures of
testdata/sas), 3 the saved form of a list of value-label formats.
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "dataset_load"
SAS = HERE.parent / "sas"

OUT.mkdir(exist_ok=True)
text = b" 1 2.5    -3.25   4\n12x 1e39   1e400\n\n 7\n" + b" " * 90 + b"123.5\r\n"
(OUT / "text_lines").write_bytes(b"\x00" + text)
(OUT / "fixed_records").write_bytes(b"\x01" + b" 1 2.5    -3.25   4     " * 3 + b"12")
(OUT / "transport_short_namestr").write_bytes(b"\x02" + (SAS / "short_namestr_padding.xpt").read_bytes())
(OUT / "transport_two_members").write_bytes(b"\x02" + (SAS / "two_members.xpt").read_bytes())
# Two formats: "A" labelling 1.0 as "one", then an empty "B". Counts are uint16,
# values little-endian doubles, strings a length byte and their characters.
formats = (struct.pack("<H", 2) + struct.pack("<H", 1) + struct.pack("<d", 1.0) + b"\x03one" + b"\x01A"
           + struct.pack("<H", 0) + b"\x01B")
(OUT / "format_list").write_bytes(b"\x03" + formats)
