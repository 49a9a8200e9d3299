#!/usr/bin/env python3
"""Writes the seeds of the expression fuzz target into expression/: texts over the
target's variables X, Y and B that reach every operator, function and error."""
import pathlib

OUT = pathlib.Path(__file__).resolve().parent / "expression"
OUT.mkdir(exist_ok=True)
SEEDS = {
    "filter": "(x >= 1) * (b = 3) * (y <> 0)",
    "arithmetic": "-x^2 + 2^-y * b % 3 - x / y",
    "relations": "1 < x <= y > b >= 0 = 1",
    "functions": "log(x) + log10 y - not_missing(b) * rand(1)",
    "numbers": "1e-5 + .5 + 2.5E+2 + 007",
    "nested": "((((x + (y)) * (b))))",
    "unbalanced": "(x + (y * 2)",
    "leftover": "x >= 1 and b = 3",
    "unknown_name": "x + nothing",
    "divide_by_zero": "x / (b - b)",
    "bad_number": "1.2.3e",
}
for name, text in SEEDS.items():
    (OUT / name).write_bytes(text.encode("ascii"))
