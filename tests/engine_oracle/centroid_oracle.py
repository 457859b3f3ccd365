#!/usr/bin/env python3
"""Exact centroid m/z of every peak of small ions, by visiting every isotopic species.

Independent of the engine's tables: each species' probability is its multinomial coefficient times
the abundances' powers, and its mass the sum of its isotopes' masses, all as exact fractions of the
doubles the program holds. A peak's centroid is sum(p * mass) / sum(p) over the species counted in
that peak, with the charge's electrons, divided by |z|.

Input (JSON, on standard input or as a dict to calculate()):
  scan        "regular", "precursor", "neutral-loss", "product" or "msn"
  stop        stop FA (all but msn)
  max_peak    product: the heaviest precursor peak
  steps, i, j, k   msn: steps and the selected peaks [P+i], [1G+j], [2G+k]
  electron    the electron mass
  charges     charge of the ion, then of each product ion
  mono        per role (ion, product 1, 2, 3): [[count, mass], ...] of its monoisotopic elements
  elements    per polyisotopic element: {"counts": [ion, product 1, ...], "light": mass, "a0": FA,
              "heavy": [[delta, mass, FA], ...]}
Numbers are doubles (JSON numbers or their %.17g text) and are taken exactly. request() builds the
input for plain formulas from the isotope table's values of a few elements (ISOTOPES).
Output (JSON): {"tables": {NAME: [[index, fa, centroid_mz], ...]}} with the tables named as in the
tidy output; fa and centroid_mz as decimal text with 30 significant digits; peaks without species
are left out.
"""

import json
import math
import os
import re
import sys
from decimal import Decimal, getcontext
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oracle import count_vectors, multinomial_ways, split_ways  # noqa: E402  (the enumerations, not the arithmetic)

getcontext().prec = 30


def exact(x):
    return Fraction(float(x))


class Element:
    def __init__(self, e):
        self.counts = [int(c) for c in e["counts"]]
        self.light = exact(e["light"])
        self.a0 = exact(e["a0"])
        self.heavy = [(int(d), exact(m), exact(a)) for d, m, a in e["heavy"]]

    def species(self, n):
        """Every make-up of n atoms: (heavy counts, probability, shift, mass over n lightest atoms)."""
        for v in count_vectors(len(self.heavy), n):
            p = multinomial_ways(n, v) * self.a0 ** (n - sum(v))
            for (_, _, a), c in zip(self.heavy, v):
                p *= a ** c
            yield v, p, self.shift(v), self.excess(v)

    def shift(self, v):
        return sum(d * c for (d, _, _), c in zip(self.heavy, v))

    def excess(self, v):
        return sum(c * (m - self.light) for (_, m, _), c in zip(self.heavy, v))


class Calculation:
    def __init__(self, request):
        self.r = request
        self.elements = [Element(e) for e in request["elements"]]
        self.electron = exact(request["electron"])
        self.charges = [int(z) for z in request["charges"]]

    def lightest(self, role, charge):
        """[A+0] mass of a role: its all-lightest polyisotopic part, its monoisotopic elements, less
        the charge's electrons."""
        mass = sum((e.counts[role] * e.light for e in self.elements), Fraction(0))
        mass += sum((int(c) * exact(m) for c, m in self.r["mono"][role]), Fraction(0))
        return mass - charge * self.electron

    def part_species(self, counts):
        """Species of a part with counts[e] atoms of each element: (per element heavy counts,
        probability, shift, level, mass excess)."""
        out = [((), Fraction(1), 0, 0, Fraction(0))]
        for e, n in zip(self.elements, counts):
            nxt = []
            for v, p, s, x in e.species(n):
                for vs, q, s0, t0, x0 in out:
                    nxt.append((vs + (v,), q * p, s0 + s, t0 + sum(v), x0 + x))
            out = nxt
        return out

    def stop_level(self, species, limit):
        """The engines' rule: after each level from 1 on, stop once the running total rounded to
        double exceeds the stop value."""
        total = [Fraction(0)] * (limit + 1)
        for _, p, _, t, _ in species:
            if t <= limit:
                total[t] += p
        running = total[0]
        t = 1
        while t <= limit:
            running += total[t]
            t += 1
            if float(running) > float(self.r["stop"]):
                break
        return t - 1

    def pass_peaks(self, role_counts, slots):
        """A single-stage pass: (P, W) per shift of the species within the stop level."""
        species = self.part_species(role_counts)
        levels = self.stop_level(species, min(sum(role_counts), slots))
        peaks = {}
        for _, p, s, t, x in species:
            if t <= levels and s < slots:
                acc = peaks.setdefault(s, [Fraction(0), Fraction(0)])
                acc[0] += p
                acc[1] += p * x
        return peaks

    @staticmethod
    def splits(n, lost, c):
        """Ways for a part of `lost` atoms to take l of the parent's heavy counts c, with weights."""
        for l, w in split_ways(n, lost, c):
            yield l, Fraction(w, math.comb(n, lost))

    def dissociate(self, parent, parent_gen, child_gen):
        """Splits of a parent species (per element heavy counts) into the child product of
        generation child_gen: (child heavy counts, weight, loss shift, child mass excess)."""
        combos = [((), Fraction(1), 0, Fraction(0))]
        for e, c in zip(self.elements, parent):
            n = e.counts[parent_gen]
            lost = n - e.counts[child_gen]
            nxt = []
            for l, w in self.splits(n, lost, c):
                child = tuple(y - x for x, y in zip(l, c))
                for ch, q, s0, x0 in combos:
                    nxt.append((ch + (child,), q * w, s0 + e.shift(l), x0 + e.excess(child)))
            combos = nxt
        return combos

    def tables(self):
        scan = self.r["scan"]
        ion = [e.counts[0] for e in self.elements]
        z = self.charges
        if scan == "regular":
            return {"ion": self.table(self.pass_peaks(ion, 640), self.lightest(0, z[0]), z[0])}
        product = [e.counts[1] for e in self.elements]
        loss = [a - b for a, b in zip(ion, product)]
        if scan == "precursor":
            return {
                "fragment": self.table(self.pass_peaks(loss, 320), self.lightest(0, z[0]), z[0]),
                "product": self.table(self.pass_peaks(product, 320), self.lightest(1, z[1]), z[1]),
            }
        if scan == "neutral-loss":
            fragment = self.lightest(0, z[0]) - self.lightest(1, z[1])
            return {
                "product": self.table(self.pass_peaks(product, 320), self.lightest(0, z[0]), z[0]),
                "fragment": self.table(self.pass_peaks(loss, 320), fragment, z[0]),
            }
        if scan == "product":
            return self.product_tables(ion)
        return self.msn_tables(ion)

    def product_tables(self, ion):
        max_peak = int(self.r["max_peak"])
        species = self.part_species(ion)
        levels = self.stop_level(species, min(max_peak, sum(ion)))
        entries = {}
        for heavy, p, s, t, _ in species:
            if t > levels or s > max_peak:
                continue
            for _, w, ls, x in self.dissociate(heavy, 0, 1):
                acc = entries.setdefault(s, {}).setdefault(s - ls, [Fraction(0), Fraction(0)])
                acc[0] += p * w
                acc[1] += p * w * x
        base, z = self.lightest(1, self.charges[1]), self.charges[1]
        return {f"P+{s}": self.table(entries.get(s, {}), base, z) for s in range(max_peak + 1)}

    def msn_tables(self, ion):
        steps, i = int(self.r["steps"]), int(self.r["i"])
        selected = [i, int(self.r.get("j", 0)), int(self.r.get("k", 0))]
        gens = [dict() for _ in range(steps - 1)]

        def visit(gen, parent, weight, shift):
            for child, w, ls, x in self.dissociate(parent, gen - 1, gen):
                g = shift - ls
                acc = gens[gen - 1].setdefault(g, [Fraction(0), Fraction(0)])
                acc[0] += weight * w
                acc[1] += weight * w * x
                if gen < steps - 1 and g == selected[gen]:
                    visit(gen + 1, child, weight * w, g)

        for heavy, p, s, _, _ in self.part_species(ion):
            if s == i:
                visit(1, heavy, p, i)
        return {
            f"{g + 1}G": self.table(gens[g], self.lightest(g + 1, self.charges[g + 1]), self.charges[g + 1])
            for g in range(steps - 1)
        }

    @staticmethod
    def table(peaks, lightest, charge):
        rows = []
        for s in sorted(peaks):
            p, w = peaks[s]
            if p == 0:
                continue
            mz = (lightest + w / p) / abs(charge)
            rows.append([s, decimal_text(p), decimal_text(mz)])
        return rows


# The program's isotope table for the elements of the scripts' test ions: the lightest isotope's
# mass and abundance, then each heavy isotope's mass-number increment, mass and abundance.
ISOTOPES = {
    "C": (12.0, 0.9893, [(1, 13.00335, 0.0107)]),
    "H": (1.007825, 0.999885, [(1, 2.0141, 0.000115)]),
    "N": (14.00307, 0.99636, [(1, 15.00011, 0.00364)]),
    "O": (15.99491, 0.99757, [(2, 17.99916, 0.00205), (1, 16.99913, 0.00038)]),
    "S": (31.97207, 0.9499, [(2, 33.96787, 0.0425), (1, 32.97146, 0.0075), (4, 35.96708, 0.0001)]),
    "Cl": (34.96885, 0.7576, [(2, 36.9659, 0.2424)]),
    "Br": (78.91834, 0.5069, [(2, 80.91629, 0.4931)]),
    "Na": (22.98977, None, []),
    "P": (30.97376, None, []),
}
ELECTRON = 0.000548579909065  # CODATA 2018, in u


def parse_formula(formula):
    counts = {}
    for symbol, n in re.findall(r"([A-Z][a-z]?)(\d*)", formula):
        counts[symbol] = counts.get(symbol, 0) + (int(n) if n else 1)
    return counts


def request(scan, formulas, charges, **settings):
    """The oracle's input for plain formulas of the elements above: the ion, then its products."""
    roles = [parse_formula(f) for f in formulas]
    elements, mono = [], [[] for _ in roles]
    for symbol, (light, a0, heavy) in ISOTOPES.items():
        if symbol not in roles[0]:
            continue
        if a0 is None:
            for r, role in enumerate(roles):
                if role.get(symbol):
                    mono[r].append([role[symbol], light])
            continue
        elements.append({"counts": [role.get(symbol, 0) for role in roles], "light": light, "a0": a0,
                         "heavy": [list(h) for h in heavy]})
    return dict(settings, scan=scan, electron=ELECTRON, charges=list(charges), mono=mono, elements=elements)


def decimal_text(x):
    return str(Decimal(x.numerator) / Decimal(x.denominator))


def calculate(request):
    return {"tables": Calculation(request).tables()}


if __name__ == "__main__":
    print(json.dumps(calculate(json.load(sys.stdin))))
