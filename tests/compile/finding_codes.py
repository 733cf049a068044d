#!/usr/bin/env python3
"""A finding's code is checked as the program is compiled: a code the
registry holds builds, a misspelt one does not, and neither does a severity
the registry does not give the code.

usage: finding_codes.py CXX SOURCE_DIR
"""
import subprocess
import sys
import tempfile

cxx, source = sys.argv[1], sys.argv[2]

CASES = [
    # (what, the expression, the compiler's words when it must not build)
    ("a registered code", 'simulator::code("payload.epoch")', None),
    ("a registered code at its other severity", 'simulator::code("a11y.contrast").otherwise()', None),
    ("a misspelt code", 'simulator::code("payload.epoc")', "not a finding code of the registry"),
    ("a severity the registry does not give it", 'simulator::code("payload.epoch").otherwise()',
     "has no other severity"),
]

failures = []
for what, expression, refusal in CASES:
    with tempfile.NamedTemporaryFile("w", suffix=".cpp") as f:
        f.write('#include "simulator/findings/diagnostic.hpp"\n'
                f"simulator::Diagnostic finding() {{ return simulator::Diagnostic{{{expression}}}; }}\n")
        f.flush()
        run = subprocess.run([cxx, "-std=c++20", "-fsyntax-only", "-I", source, f.name], capture_output=True,
                             text=True)
    if refusal is None and run.returncode != 0:
        failures.append(f"{what} does not build:\n{run.stderr}")
    elif refusal is not None and (run.returncode == 0 or refusal not in run.stderr):
        failures.append(f"{what} builds, or fails for another reason than \"{refusal}\":\n{run.stderr}")
for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
