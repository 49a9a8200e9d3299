#!/usr/bin/env python3
"""Writes the ".iam" fixtures of the calibration plug-in's tests, byte by byte from the
file's layout (little-endian, no padding), one file per version 0.001 .. 0.007, and one
current file whose population and item variables are partly missing from the dataset.

    python3 testdata/latentcal/make_iam_fixtures.py    # rewrites the files beside it

The tests read these files; the expected values they check are the ones written here.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def byte(v):
    return struct.pack('<B', v)


def i32(v):
    return struct.pack('<i', v)


def f64(v):
    return struct.pack('<d', v)


def text(s):
    b = s.encode('latin-1')
    n = len(b)
    if n < 255:
        return byte(n) + b
    if n < 0xFFFE:
        return byte(0xFF) + struct.pack('<H', n) + b
    return byte(0xFF) + struct.pack('<H', 0xFFFF) + struct.pack('<I', n) + b


def prior(fixed, start_only, distribution, mean, value, variance):
    # isFixed, isSetUp, isStartOnly, distribution, mean, value, variance: 31 bytes.
    return byte(fixed) + byte(1) + byte(start_only) + i32(distribution) + f64(mean) + f64(value) + f64(variance)


def default(rule, allowed, *prior_fields):
    return i32(rule) + i32(len(allowed)) + b''.join(i32(r) for r in allowed) + prior(*prior_fields)


# The scheme: slope, location, guessing defaults of the 3PL and 3PN lists, slope and
# category defaults of the PCL, GRN and GRL lists. Values differ from the built-in ones
# so that a test sees they were read.
SLOPE = default(0, [0], 0, 1, 1, 0.1, 1.5, 0.4)
LOCATION = default(2, [0, 2], 0, 1, 1, 0.2, 0.0, 1.5)
GUESSING = default(1, [0, 1], 0, 0, 2, 0.2, 0.2, 0.02)
GRL_CATEGORY = default(0, [0, 2], 0, 1, 1, -0.3, 0.7, 1.2)


def scheme(lists):
    body = text('Mine')
    bodies = [
        [SLOPE, LOCATION, GUESSING],  # 3PL
        [SLOPE, LOCATION, GUESSING],  # 3PN
        [SLOPE, LOCATION],  # PCL
        [SLOPE, LOCATION],  # GRN
        [SLOPE, GRL_CATEGORY],  # GRL
    ][:lists]
    for entries in bodies:
        body += i32(len(entries)) + b''.join(entries)
    return body


def item(name, model, categories, codes, priors, omitted_treatment=1):
    b = f64(1.0) + f64(1.7) + i32(50) + i32(len(priors)) + i32(4) + i32(categories) + i32(model)
    b += byte(9) + byte(9) + byte(8) + i32(omitted_treatment) + text(name)
    b += i32(len(codes)) + b''.join(byte(c) + byte(m) for c, m in codes)
    b += i32(len(priors)) + b''.join(prior(*p) for p in priors)
    return b


def spec(version, items, names):
    v = version
    b = ('QVXIRTVersionXX0.00%d' % v).encode('ascii')
    assert len(b) == 20
    # header, noConstant, raschEstimates, raschModel, validCasesOnly, updateLocation,
    # updateSlope
    b += byte(1) + byte(0) + byte(1) + byte(0) + byte(1) + byte(0) + byte(1)
    if v >= 2:
        b += byte(1)  # calculateDiagnostics
    if v >= 5:
        b += byte(1)  # useStartValuesForPopulation
    if v >= 4:
        b += f64(0.00002)  # conditionTrimming
    b += f64(0.001) + f64(0.002) + f64(1.7)  # criteria, scale
    b += i32(1) + i32(6) + i32(150) + i32(9)  # distribution, free count, iterations, not presented
    if v >= 7:
        b += i32(7)  # notReachedCode
    b += i32(8) + i32(1) + i32(0) + i32(4) + i32(3)  # omitted, treatment, type, options, SE method
    b += text('Reading %d' % v)
    if v >= 6:
        b += byte(1) + i32(12)  # quadrature points per group
    b += byte(0)  # no population groups record
    b += scheme(4 if v <= 2 else 5)
    # Quadrature: 5 points from -3 over 6, test 2, subtest 1, no posterior columns.
    b += i32(5) + f64(-3.0) + f64(6.0) + i32(2) + i32(1) + b''.join(i32(-1) for _ in range(5))
    b += i32(len(names)) + b''.join(text(n) for n in names)
    b += i32(len(items)) + b''.join(items)
    # History: one snapshot.
    b += i32(1) + text('/data/spec.iam') + i32(1700000000) + text('First save') + text('/data/set.qv')
    b += text('Tuesday, November 14, 2023 (10:13:20 PM - UTC)') + text('')
    return b


Q1 = item('Q1', 101, 2, [(0, 0), (1, 1), (8, 8), (9, 9)],
          [(0, 1, 1, 0.0, 1.25, 0.5), (0, 1, 1, 0.0, -0.5, 2.0), (0, 0, 2, 0.25, 0.2, 0.01)])
Q2 = item('Q2', 103, 3, [(0, 0), (1, 1), (2, 2), (9, 9)],
          [(0, 1, 1, 0.0, 1.1, 0.5), (0, 1, 1, 0.0, -0.4, 2.0), (0, 1, 1, 0.0, 0.6, 2.0)], 0)
GONE = item('GONE', 101, 2, [(0, 0), (1, 1)],
            [(0, 1, 1, 0.0, 1.0, 0.5), (0, 1, 1, 0.0, 0.0, 2.0), (1, 0, 0, 0.0, 0.0, 0.01)])
NAMES = ['-1 NULL', '-1 NULL', 'W', 'Q3']


def main():
    for v in range(1, 8):
        with open(os.path.join(HERE, 'version%d.iam' % v), 'wb') as f:
            f.write(spec(v, [Q1, Q2], NAMES))
    with open(os.path.join(HERE, 'missing-variables.iam'), 'wb') as f:
        f.write(spec(7, [GONE, Q1, GONE], ['-1 NULL', '-1 NULL', 'W', 'NOPE']))


if __name__ == '__main__':
    main()
