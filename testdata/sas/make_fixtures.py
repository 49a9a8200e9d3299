#!/usr/bin/env python3
"""Writes the hand-built SAS transport fixtures of this folder, byte by byte.

Every value is given as its IBM hexadecimal float bytes, so the expected numbers in the
tests follow from the format alone:  41 10 00.. = 1/16 * 16^1 = 1.0;
C2 76 A0 00 = -(0x76A0/0x10000) * 16^2 = -118.625;  42 64 00 00 = 100.0;
40 80 00 00 = 0.5;  2E 00.. = missing ".";  5A 00.. = missing ".Z".

  short_namestr_padding.xpt  NAMESTR records of 136 bytes (the member header says 0136);
                             three observations of 16 bytes and 32 bytes of blank fill,
                             two observations' worth, which are not data.
  two_members.xpt            a member of two observations of 8 bytes, blank fill of 64
                             bytes, then a second member that is not read.
"""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent


def record(text):
    data = text.encode("ascii") if isinstance(text, str) else text
    assert len(data) <= 80
    return data + b" " * (80 - len(data))


def pad80(data):
    return data + b" " * (-len(data) % 80)


TAG = "HEADER RECORD*******{:<8}HEADER RECORD!!!!!!!"


def library_header():
    return (record(TAG.format("LIBRARY") + "0" * 30)
            + record("SAS     SAS     SASLIB  6.06    bsd4.2" + " " * 24 + "01JAN00:00:00:00")
            + record("01JAN00:00:00:00"))


def member(namestr_length, variables, observations):
    """variables: (type, length, name, label); observations: bytes, back to back."""
    out = record(TAG.format("MEMBER") + "0" * 17 + "160" + "0" * 6 + "%04d" % namestr_length)
    out += record(TAG.format("DSCRPTR") + "0" * 30)
    out += record("SAS     FIXTURE SASDATA 6.06    bsd4.2" + " " * 23 + "01JAN00:00:00:00")
    out += record("01JAN00:00:00:00")
    out += record(TAG.format("NAMESTR") + "000000%04d" % len(variables) + "0" * 20)
    namestrs = b""
    position = 0
    for number, (vtype, length, name, label) in enumerate(variables, start=1):
        n = bytearray(namestr_length)
        n[0:2] = vtype.to_bytes(2, "big")
        n[4:6] = length.to_bytes(2, "big")
        n[6:8] = number.to_bytes(2, "big")
        n[8:16] = name.ljust(8).encode("ascii")
        n[16:56] = label.ljust(40).encode("ascii")
        n[56:64] = b" " * 8
        n[72:80] = b" " * 8
        n[84:88] = position.to_bytes(4, "big")
        namestrs += bytes(n)
        position += length
    out += pad80(namestrs)
    out += record(TAG.format("OBS") + "0" * 30)
    out += pad80(observations)
    return out


def ibm(*hex_bytes, length=8):
    data = bytes(hex_bytes)
    return data + b"\0" * (length - len(data))


def short_namestr_padding():
    variables = [(1, 8, "ALPHA", "First value"), (2, 4, "S", ""), (1, 4, "BETA", "Second value")]
    observations = (
        ibm(0x41, 0x10) + b"ab  " + ibm(0xC2, 0x76, 0xA0, length=4)
        + ibm(0x2E) + b"    " + ibm(0x42, 0x64, length=4)
        + ibm(0x5A) + b"zz  " + ibm(0x40, 0x80, length=4))
    return library_header() + member(136, variables, observations)


def two_members():
    first = member(140, [(1, 8, "X", "")], ibm(0x41, 0x10) + ibm(0x42, 0x64))
    second = member(140, [(1, 8, "Y", "")], ibm(0x40, 0x80) * 3)
    return library_header() + first + second


if __name__ == "__main__":
    (HERE / "short_namestr_padding.xpt").write_bytes(short_namestr_padding())
    (HERE / "two_members.xpt").write_bytes(two_members())
