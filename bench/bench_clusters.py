#!/usr/bin/env python3
"""Throughput of many ions: tryptic peptides of a synthetic proteome at charges 1 to 3, one row per
(peptide, charge), through every way the program offers, in one run on the same rows.

  loop        marvolen.regular() in a Python loop, its peaks gathered into a DataFrame
  clusters/1  marvolen.clusters(threads=1)
  clusters/2  marvolen.clusters(threads=2)
  batch -j 1  marvolen-cli batch, its TSV written to /dev/null
  batch -j 2
  dask/1      marvolen.dask.clusters on a LocalCluster of one worker process (one thread)
  dask/2      the same on two worker processes

Each path runs in a process of its own (the Dask paths: the client's and the workers'), so that its
peak memory is its own; medians over the repeats, rows per second, and the ratios the targets name.
A last run streams the rows several times over through two Dask workers, partition by partition,
and reports each worker's peak memory against that of one pass: it must not grow with the rows.

With --base DIR (another build directory, e.g. of the main branch), every path also runs on that
build's package and command line, interleaved with this one's, and the speed-up of each path over it
is reported: before and after in the same run, under the same load.

Usage: PYTHONPATH=build/python python3 bench/bench_clusters.py [--rows N] [--repeats R]
       [--cli build/cli/marvolen-cli] [--partition ROWS] [--paths loop,clusters/1,...] [--base DIR]
"""

import argparse
import json
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile
import time

# Residue formulas (C, H, N, O, S) of the 20 amino acids, and their frequencies in proteins (percent).
RESIDUES = {
    "A": ((3, 5, 1, 1, 0), 8.25), "R": ((6, 12, 4, 1, 0), 5.53), "N": ((4, 6, 2, 2, 0), 4.06),
    "D": ((4, 5, 1, 3, 0), 5.45), "C": ((3, 5, 1, 1, 1), 1.37), "Q": ((5, 8, 2, 2, 0), 3.93),
    "E": ((5, 7, 1, 3, 0), 6.75), "G": ((2, 3, 1, 1, 0), 7.07), "H": ((6, 7, 3, 1, 0), 2.27),
    "I": ((6, 11, 1, 1, 0), 5.96), "L": ((6, 11, 1, 1, 0), 9.66), "K": ((6, 12, 2, 1, 0), 5.84),
    "M": ((5, 9, 1, 1, 1), 2.42), "F": ((9, 9, 1, 1, 0), 3.86), "P": ((5, 7, 1, 1, 0), 4.70),
    "S": ((3, 5, 1, 2, 0), 6.56), "T": ((4, 7, 1, 2, 0), 5.34), "W": ((11, 10, 2, 1, 0), 1.08),
    "Y": ((9, 9, 1, 2, 0), 2.92), "V": ((5, 9, 1, 1, 0), 6.87),
}


def tryptic_rows(count, seed=32):
    """count (formula, charge) rows: each tryptic peptide (after K or R, not before P) of 7 to 30
    residues of random proteins, at charges 1, 2 and 3; the neutral peptide's formula."""
    rng = random.Random(seed)
    letters = list(RESIDUES)
    weights = [RESIDUES[a][1] for a in letters]
    rows = []
    while len(rows) < count:
        protein = rng.choices(letters, weights, k=rng.randint(150, 800))
        start = 0
        for i, a in enumerate(protein):
            last = i == len(protein) - 1
            if not last and not (a in "KR" and protein[i + 1] != "P"):
                continue
            piece = protein[start:i + 1]
            start = i + 1
            if not 7 <= len(piece) <= 30:
                continue
            c, h, n, o, s = 0, 2, 0, 1, 0  # water
            for r in piece:
                rc, rh, rn, ro, rs = RESIDUES[r][0]
                c, h, n, o, s = c + rc, h + rh, n + rn, o + ro, s + rs
            formula = f"C{c}H{h}N{n}O{o}" + (f"S{s}" if s > 1 else "S" if s else "")
            rows.extend((formula, z) for z in (1, 2, 3))
    return rows[:count]


def distinct_rows(count, seed=32):
    """count (formula, charge) rows of peptide-sized formulas C20-90, each composition once, at a
    random charge 1-3: no row can reuse another's pass, as in a column of unrelated compounds."""
    rng = random.Random(seed)
    seen, rows = set(), []
    while len(rows) < count:
        c = rng.randint(20, 90)
        formula = f"C{c}H{rng.randint(c, 2 * c + 2)}N{rng.randint(1, c // 3)}O{rng.randint(1, c // 3)}"
        formula += "S" if rng.random() < 0.3 else ""
        if formula not in seen:
            seen.add(formula)
            rows.append((formula, rng.randint(1, 3)))
    return rows


def make_rows(args):
    return distinct_rows(args.rows) if args.distinct else tryptic_rows(args.rows)


def cpu_seconds():
    """User and system time of this process, all its threads."""
    u = resource.getrusage(resource.RUSAGE_SELF)
    return u.ru_utime + u.ru_stime


# --- One path, in a child process: prints {"seconds": ..., "cpu": ..., "peaks": ...} ---


def run_path(path, rows, args):
    import marvolen
    import pandas  # noqa: F401  (imported before the clock starts, as in a session that uses it)

    marvolen.clusters(["CH4"], threads=1)  # the module's first call sets up its tables

    formulas = [f for f, _ in rows]
    charges = [z for _, z in rows]
    if path == "loop":
        start, cpu = time.perf_counter(), cpu_seconds()
        ids, peaks, mzs, centroids, fas, rel = [], [], [], [], [], []
        for i, (f, z) in enumerate(rows):
            t = marvolen.regular(f, charge=z).tables["ion"]
            ids += [i] * len(t)
            peaks += t.peak
            mzs += t.mz.tolist()
            centroids += t.centroid_mz.tolist()
            fas += t.fa.tolist()
            rel += t.rel_int.tolist()
        import pandas as pd

        frame = pd.DataFrame({"id": ids, "peak": peaks, "mz": mzs, "centroid_mz": centroids, "fa": fas,
                              "rel_int": rel})
        return time.perf_counter() - start, cpu_seconds() - cpu, len(frame)
    if path.startswith("clusters/"):
        start, cpu = time.perf_counter(), cpu_seconds()
        frame = marvolen.clusters(formulas, charges, threads=int(path.split("/")[1]))
        return time.perf_counter() - start, cpu_seconds() - cpu, len(frame)
    if path.startswith("dask/"):
        import dask.dataframe as dd
        import distributed
        import marvolen.dask
        import pandas as pd

        workers = int(path.split("/")[1])
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      dashboard_address=None, silence_logs=40) as cluster, \
                distributed.Client(cluster) as client:
            frame = pd.DataFrame({"formula": formulas, "charge": charges})
            ddf = dd.from_pandas(frame, chunksize=args.partition)
            client.run(lambda: marvolen.clusters(["CH4"]))  # each worker imports the module first
            cpu = client.run(cpu_seconds)
            start = time.perf_counter()
            # Only the row counts come back: the results stay with the workers, as when written there.
            counts = marvolen.dask.clusters(ddf).map_partitions(len).compute()
            seconds = time.perf_counter() - start
            cpu = sum(client.run(cpu_seconds).values()) - sum(cpu.values())
            peak_kb = client.run(lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
        return seconds, cpu, int(counts.sum()), max(peak_kb.values())
    raise ValueError(path)


def child(args):
    rows = make_rows(args)
    out = run_path(args.child, rows, args)
    print(json.dumps({"seconds": out[0], "cpu": out[1], "peaks": out[2], "worker_kb": out[3] if len(out) > 3 else None}))


# --- The parent: every path in its own process, medians, ratios ---


def measure(path, args, rows_file, base=None):
    """One run of path; with base, on the build in that directory instead of this one."""
    env = dict(os.environ, PYTHONPATH=os.path.join(base, "python")) if base else None
    if path.startswith("batch"):
        jobs = path.split("-j ")[1]
        cli = os.path.join(base, "cli", "marvolen-cli") if base else args.cli
        with open(rows_file, "rb") as given:
            start = time.perf_counter()
            p = subprocess.Popen([cli, "batch", "-j", jobs], stdin=given, stdout=subprocess.DEVNULL)
            _, status, usage = os.wait4(p.pid, 0)
            seconds = time.perf_counter() - start
        if status != 0:
            raise RuntimeError(f"batch failed with status {status}")
        return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, None
    cmd = [sys.executable, __file__, "--child", path, "--rows", str(args.rows), "--partition", str(args.partition)]
    cmd += ["--distinct"] if args.distinct else []
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, env=env)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        raise RuntimeError(f"{path} failed with status {status}")
    result = json.loads(out)
    return result["seconds"], result["cpu"], usage.ru_maxrss, result["worker_kb"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--partition", type=int, default=20_000)
    parser.add_argument("--cli", default=os.path.join("build", "cli", "marvolen-cli"))
    parser.add_argument("--paths", default="loop,clusters/1,clusters/2,batch -j 1,batch -j 2,dask/1,dask/2")
    parser.add_argument("--stream", type=int, default=0, help="rows streamed through two workers (0: 5 × --rows)")
    parser.add_argument("--base", help="a second build directory whose paths run beside this build's")
    parser.add_argument("--distinct", action="store_true",
                        help="random peptide-sized formulas, each once, instead of tryptic peptides at charges 1-3")
    parser.add_argument("--child")
    args = parser.parse_args()
    if args.child:
        return child(args)

    paths = args.paths.split(",")
    rows = make_rows(args)
    with tempfile.NamedTemporaryFile("w", suffix=".tsv", delete=False) as f:
        f.write("formula\tcharge\n")
        f.writelines(f"{formula}\t{z}\n" for formula, z in rows)
        rows_file = f.name
    try:
        kind = "distinct formulas C20-90 at charges 1-3" if args.distinct else \
            "tryptic peptides of 7 to 30 residues at charges 1-3"
        print(f"{args.rows} rows ({kind}), median of {args.repeats}")
        seconds, cpu, memory, workers = {}, {}, {}, {}
        runs = [(path, None) for path in paths] + ([(path, args.base) for path in paths] if args.base else [])
        for r in range(args.repeats):  # the paths interleaved, so that the machine's load falls on all alike
            for path, base in runs:
                s, c, kb, wkb = measure(path, args, rows_file, base)
                if base:
                    path = f"{path} (base)"
                seconds.setdefault(path, []).append(s)
                cpu.setdefault(path, []).append(c)
                memory[path] = max(memory.get(path, 0), kb)
                if wkb:
                    workers[path] = max(workers.get(path, 0), wkb)
        median = {p: statistics.median(v) for p, v in seconds.items()}
        median_cpu = {p: statistics.median(v) for p, v in cpu.items()}
        # CPU time (all threads) tells the work apart from the machine's load; wall time is what a
        # user waits, and what threads and processes shorten.
        for p in median:
            per_worker = f", peak per worker {workers[p] / 1024:.0f} MB" if p in workers else ""
            print(f"  {p:18} {args.rows / median[p]:11,.0f} rows/s  {median[p] / args.rows * 1e6:7.2f} us/row"
                  f"  cpu {median_cpu[p] / args.rows * 1e6:7.2f} us/row  peak memory {memory[p] / 1024:6.0f} MB"
                  f"{per_worker}")

        def ratio(a, b, what):
            if a in median and b in median:
                print(f"  {what:48} wall {median[b] / median[a]:5.2f}x  cpu {median_cpu[b] / median_cpu[a]:5.2f}x")

        ratio("clusters/1", "loop", "clusters/1 over the Python loop (target 4)")
        ratio("clusters/2", "clusters/1", "clusters/2 over clusters/1 (target 1.7)")
        ratio("clusters/1", "batch -j 1", "batch -j 1 time over clusters/1 (target <= 1.5)")
        ratio("dask/2", "dask/1", "dask/2 over dask/1 (target 1.6)")
        ratio("batch -j 2", "batch -j 1", "batch -j 2 over batch -j 1")
        if args.base:
            for p in paths:
                ratio(p, f"{p} (base)", f"{p}: this build over the base")

        if "dask/2" in paths:
            streamed = args.stream or 5 * args.rows
            one = workers["dask/2"]
            s, _, _, kb = measure("dask/2", argparse.Namespace(**{**vars(args), "rows": streamed}), rows_file)
            print(f"  {streamed} rows streamed through dask/2 in partitions of {args.partition}: peak per worker "
                  f"{kb / 1024:.0f} MB against {one / 1024:.0f} MB for {args.rows} rows")
    finally:
        os.unlink(rows_file)


if __name__ == "__main__":
    main()
