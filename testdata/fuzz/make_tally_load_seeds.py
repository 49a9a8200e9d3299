#!/usr/bin/env python3
"""Writes the seeds of the value-tally loading fuzz target into tally_load/, built
byte by byte from the layouts of the two saved forms (little-endian throughout)."""
import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parent / "tally_load"
OUT.mkdir(exist_ok=True)


def cell_key(values, count=0, weight=0.0, hash_=0):
    # int32 k, int32 hash, int32 count, float64 weight sum, k float64 values
    return struct.pack("<iiid", len(values), hash_, count, weight) + b"".join(struct.pack("<d", v) for v in values)


def versioned(k, cells, min_size=5, limit=-1, buckets=2048):
    body = struct.pack("<i", -1) + bytes([20]) + b"QVVarcoderXXXXX00.01"
    body += struct.pack("<iiiii", 1, 1, k, min_size, limit)
    body += cell_key([]) + cell_key(cells[-1][0] if cells else [])
    body += struct.pack("<ii", len(cells), buckets)
    for values, count, weight in cells:
        body += cell_key(values, count, weight)
    return body


def older(k, entries, min_size=5, limit=-1):
    body = struct.pack("<iiiii", k, 0, min_size, limit, len(entries))
    for e in range(1024):
        values, count, weight = entries[e] if e < len(entries) else ([], 0, 0.0)
        padded = list(values) + [0.0] * (16 - len(values))
        body += struct.pack("<iid", 0, count, weight) + b"".join(struct.pack("<d", v) for v in padded)
    return body


(OUT / "versioned_two_keys").write_bytes(
    versioned(2, [([1.0, 2.0], 2, 2.0), ([1.0, 3.0], 1, 1.5), ([2.0, 0.0], 4, 3.25)]))
(OUT / "versioned_empty").write_bytes(versioned(1, []))
(OUT / "versioned_total_only").write_bytes(versioned(0, []))
(OUT / "older_three_cells").write_bytes(older(2, [([2.0, 1.0], 4, 4.5), ([1.0, 7.0], 2, 2.0), ([0.0, 1.0], 6, 0.5)]))
(OUT / "older_total").write_bytes(older(0, [([], 11, 13.5)]))
