#!/usr/bin/env python3
"""The WebAssembly build prints what the native marvolen-cli prints, byte for byte.

WebAssembly has no x87 unit: the engines' extended arithmetic runs there in SoftExtended, which
rounds every operation as the unit does, and the x87 instructions of the powers (fyl2x, f2xm1) are
replaced by correctly rounded software, within an ulp of the unit's. Every number the program prints
is a double rounded from those extended values, so a difference would show where a value lies next
to a rounding boundary of the printed digits or anywhere in the full doubles of TSV and JSON. This
runs a generated corpus of requests of every scan and output format, plus large ions and refusals,
through both builds and compares status, standard output and standard error.

usage: wasm_matches_native.py MARVOLEN_CLI MARVOLEN_NODE_JS
"""
import json
import random
import subprocess
import sys
from pathlib import Path

# Elements with two or more isotopes, and a few with one, as the corpus of the engine tests draws.
POLY = ("H B C N O Mg Si S Cl K Ca Ti Cr Fe Ni Cu Zn Ga Ge Se Br Rb Sr Zr Mo Ru Pd Ag Cd In Sn Sb Te "
        "Xe Ba Ce Nd Sm Eu Gd Dy Er Yb Hf W Os Ir Pt Hg Tl Pb").split()
MONO = "F Na P I Cs Au".split()
FORMATS = (["--format", "json"], ["--format", "tsv"], [], ["--format", "listing"])


def formula_text(counts):
    return "".join(e + (str(n) if n > 1 else "") for e, n in counts.items() if n > 0)


def random_formula(rnd):
    elements = rnd.randint(9, 14) if rnd.randint(0, 3) == 0 else rnd.randint(1, 6)
    most = 40 if elements <= 2 else (8 if elements <= 5 else 2)
    counts = {e: rnd.randint(1, most) for e in rnd.sample(POLY, elements)}
    if rnd.randint(0, 1):
        counts["C"] = counts.get("C", 0) + rnd.randint(1, 40)
        counts["H"] = counts.get("H", 0) + rnd.randint(0, 60)
    if rnd.randint(0, 3) == 0:
        counts[rnd.choice(MONO)] = rnd.randint(1, 3)
    return counts


def part(rnd, counts):
    while True:
        p = {e: rnd.randint(0, n) for e, n in counts.items()}
        if 0 < sum(p.values()) < sum(counts.values()):
            return p
        if sum(counts.values()) < 2:
            return counts


def corpus():
    rnd = random.Random(20261213)
    cases = []
    for n in range(160):
        ion = random_formula(rnd)
        formula = formula_text(ion)
        stop = "%.5f" % rnd.uniform(0.5, 0.99999)
        fmt = FORMATS[n % len(FORMATS)]
        scan = ("regular", "precursor", "neutral-loss", "product", "msn")[n % 5]
        args = [scan, formula, "--stop-fa", stop, "--charge", str(rnd.choice((1, 1, 2, -1, 3)))]
        if scan in ("precursor", "neutral-loss", "product", "msn") and sum(ion.values()) >= 2:
            args += ["--product", formula_text(part(rnd, ion))]
        elif scan != "regular":
            args[0] = scan = "regular"
        if scan == "product":
            args += ["--max-precursor-peak", str(rnd.randint(0, 6))]
        if scan == "msn":
            args = [a for a in args if a not in ("--stop-fa", stop)]
            args += ["--steps", "2", "--precursor-peak", str(rnd.randint(0, 3))]
        if scan in ("regular", "neutral-loss") and n % 3 == 0:
            first = rnd.randint(0, 4)
            args += ["--components", "%d:%d" % (first, first + rnd.randint(0, 6)), "--max-ions",
                     str(rnd.randint(12, 40))]
            if scan == "regular" and n % 2 == 0:
                args += ["--spectrum", rnd.choice(("unit", "5000", "100000"))]
        cases.append(args + fmt)
    # Large ions, where the powers a^n have the largest exponents.
    for f in ("C2934H4615N781O897S39", "C254H377N65O75S6", "Mo132O372H200", "Pt100Cl200"):
        for fmt in (["--format", "json"], []):
            cases.append(["regular", f] + fmt)
    cases += [
        ["regular", "C6H12O6", "--ion", "[M+Na]+", "--format", "json"],
        ["regular", "--peptide", "LCmPEPTCK", "--mods", "carbamidomethyl", "--ion", "[M+2H]2+", "--format", "tsv"],
        ["regular", "[13C:0.99]6H12O6", "--notation", "extended", "--components", "0:2", "--format", "json"],
        ["neutral-loss", "[13C]2C4H12O6", "--product", "[13C]C4H10O5", "--notation", "extended"],
        ["regular", "C10Jx2", "--user-element", "Jx=34.5,2:0.25", "--format", "json"],
        ["msn", "C6H12O6", "--steps", "3", "--precursor-peak", "2", "--product", "C5H10O5", "--product1-peak", "1",
         "--product2", "C4H8O4", "--format", "json"],
        ["msn", "C6H12O6", "--steps", "4", "--precursor-peak", "1", "--product", "C5H10O5", "--product1-peak", "1",
         "--product2", "C4H8O4", "--product2-peak", "0", "--product3", "C3H6O3"],
        ["formula", "C6H12O6"],
        # Refusals: the program's own messages.
        ["regular", "Xx"], ["regular", "C6H12O6", "--stop-fa", "2"], ["regular", "C6H12O6", "--charge", "0"],
        ["regular", "C6H12O6", "--bogus", "1"], ["regular", "(CH2", "--notation", "extended"],
        ["product", "C6H12O6", "--product", "C7H12O6"],
    ]
    return [c + ["--no-progress"] if c[0] != "formula" else c for c in cases]


def main():
    cli, node_js = sys.argv[1], sys.argv[2]
    cases = corpus()
    driver = Path(__file__).with_name("node_driver.js")
    wasm = json.loads(subprocess.run(["node", str(driver), node_js], input=json.dumps(cases), text=True,
                                     capture_output=True, check=True).stdout)
    failures = 0
    for args, w in zip(cases, wasm):
        native = subprocess.run([cli] + args, capture_output=True)
        got = (w["status"], w["out"].encode(), w["err"].encode())
        want = (native.returncode, native.stdout, native.stderr)
        if got == want:
            continue
        failures += 1
        print("DIFFERENT:", " ".join(args))
        for name, a, b in zip(("status", "stdout", "stderr"), got, want):
            if a != b:
                la, lb = (a.splitlines(), b.splitlines()) if isinstance(a, bytes) else ([a], [b])
                i = next((k for k, (x, y) in enumerate(zip(la, lb)) if x != y), min(len(la), len(lb)))
                print("  %s, line %d:\n    wasm:   %r\n    native: %r" % (
                    name, i + 1, la[i][:300] if i < len(la) else "(end)", lb[i][:300] if i < len(lb) else "(end)"))
    slowest = sorted(zip((w["ms"] for w in wasm), cases), key=lambda p: -p[0])[:3]
    print("slowest in WebAssembly: " + "; ".join("%.0f ms %s" % (ms, " ".join(a)[:60]) for ms, a in slowest))
    print("%d requests, %d different" % (len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
