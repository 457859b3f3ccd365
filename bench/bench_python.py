#!/usr/bin/env python3
"""Times the Python module against the engine it calls, in one run.

1. C6H12O6, Regular scan at 0.9999, interleaved per repeat: the bare engine pass, the whole
   calculation sequence called from C++ (its worker on a thread of its own, as the desktop's and
   the single commands' calculations run, and on the calling thread, as the module's and batch's
   do), and marvolen.regular() from Python; medians, and the Python call's overhead over each.
2. 100,000 peptides of 6 to 30 residues ([M+H]+, drawn reproducibly), marvolen.regular() in a loop,
   then the same on two threads.

Usage: PYTHONPATH=build/python python3 bench/bench_python.py [peptide count]
"""

import concurrent.futures
import random
import statistics
import sys
import time

import marvolen
from marvolen import _marvolen

# Residue formulas (C, H, N, O, S) of the 20 amino acids.
RESIDUES = {
    "G": (2, 3, 1, 1, 0), "A": (3, 5, 1, 1, 0), "S": (3, 5, 1, 2, 0), "P": (5, 7, 1, 1, 0),
    "V": (5, 9, 1, 1, 0), "T": (4, 7, 1, 2, 0), "C": (3, 5, 1, 1, 1), "L": (6, 11, 1, 1, 0),
    "I": (6, 11, 1, 1, 0), "N": (4, 6, 2, 2, 0), "D": (4, 5, 1, 3, 0), "Q": (5, 8, 2, 2, 0),
    "K": (6, 12, 2, 1, 0), "E": (5, 7, 1, 3, 0), "M": (5, 9, 1, 1, 1), "H": (6, 7, 3, 1, 0),
    "F": (9, 9, 1, 1, 0), "R": (6, 12, 4, 1, 0), "Y": (9, 9, 1, 2, 0), "W": (11, 10, 2, 1, 0),
}


def peptides(count, seed=19):
    rng = random.Random(seed)
    letters = sorted(RESIDUES)
    out = []
    for _ in range(count):
        c, h, n, o, s = 0, 3, 0, 1, 0  # water, and the proton of [M+H]+
        for _ in range(rng.randint(6, 30)):
            rc, rh, rn, ro, rs = RESIDUES[rng.choice(letters)]
            c, h, n, o, s = c + rc, h + rh, n + rn, o + ro, s + rs
        out.append(f"C{c}H{h}N{n}O{o}" + (f"S{s}" if s > 1 else "S" if s else ""))
    return out


def us(seconds):
    return f"{seconds * 1e6:8.1f} us"


def call_overhead(repeats=3000):
    request = _marvolen.Request()
    request.scan = 0
    request.formula = "C6H12O6"
    request.charge = "1"
    request.stop_fa = "0.9999"
    engine, own_thread, sequence, python, python_read = [], [], [], [], []
    for _ in range(repeats):
        e, o, w = _marvolen._time_regular(request, 1)
        engine += e
        own_thread += o
        sequence += w
        start = time.perf_counter()
        marvolen.regular("C6H12O6")
        python.append(time.perf_counter() - start)
        start = time.perf_counter()
        r = marvolen.regular("C6H12O6")
        r.tables["ion"].fa
        python_read.append(time.perf_counter() - start)
    m = {k: statistics.median(v) for k, v in
         dict(engine=engine, own_thread=own_thread, sequence=sequence, python=python,
              python_read=python_read).items()}
    print(f"C6H12O6, Regular 0.9999, medians of {repeats} interleaved repeats")
    print(f"  engine pass (runClusterPass)                 {us(m['engine'])}")
    print(f"  runCalculation, worker on its own thread     {us(m['own_thread'])}")
    print(f"  runCalculation, worker on the calling thread {us(m['sequence'])}"
          f"   ({m['own_thread'] / m['sequence']:.1f}x faster)")
    print(f"  marvolen.regular() from Python               {us(m['python'])}")
    print(f"  ... and reading result.tables['ion'].fa      {us(m['python_read'])}")
    print(f"  overhead over the engine pass                {us(m['python'] - m['engine'])}"
          f"   (of which the Python layer over runCalculation {us(m['python'] - m['sequence']).strip()})")


def engine_share(formulas, repeats=3):
    """Of a call's time, how much the engine pass itself takes, on a sample of the peptides: the
    fastest of a few repeats of each, so that the machine's other work counts as little as it can."""
    engine, sequence, python = 0.0, 0.0, 0.0
    for f in formulas:
        request = _marvolen.Request()
        request.scan, request.formula = 0, f
        e, _, w = _marvolen._time_regular(request, repeats)
        engine += min(e)
        sequence += min(w)
        spent = []
        for _ in range(repeats):
            start = time.perf_counter()
            marvolen.regular(f)
            spent.append(time.perf_counter() - start)
        python += min(spent)
    n = len(formulas)
    print(f"first {n} peptides, fastest of {repeats}: engine pass {engine / n * 1e6:.1f} us a call on average, "
          f"marvolen.regular() {python / n * 1e6:.1f} us ({python / n * 1e5:.1f} s for 100,000); "
          f"all but the engine {(python - engine) / n * 1e6:.1f} us a call ({(python - engine) / n * 1e5:.2f} s), "
          f"of which the Python layer over runCalculation {(python - sequence) / n * 1e6:.1f} us")


def peptide_loop(count):
    formulas = peptides(count)
    engine_share(formulas[:1000])
    start = time.perf_counter()
    for f in formulas:
        marvolen.regular(f)
    loop = time.perf_counter() - start
    print(f"{count} peptides (6-30 residues), marvolen.regular() in a loop: {loop:6.2f} s "
          f"({count / loop:,.0f} per second)")
    # Each thread loops over its half (a pool's map would hand over every call through a queue,
    # whose cost is the pool's, not the module's).
    halves = [formulas[0::2], formulas[1::2]]
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        start = time.perf_counter()
        for _ in pool.map(lambda half: [marvolen.regular(f) for f in half], halves):
            pass
        threads = time.perf_counter() - start
    print(f"{count} peptides on 2 threads:                               {threads:6.2f} s "
          f"({count / threads:,.0f} per second, {loop / threads:.2f}x the loop)")


if __name__ == "__main__":
    call_overhead()
    peptide_loop(int(sys.argv[1]) if len(sys.argv) > 1 else 100_000)
