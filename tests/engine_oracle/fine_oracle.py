#!/usr/bin/env python3
"""Exact isotopic fine structure of small ions, by visiting every isotopic species.

Each species' probability is its multinomial coefficient times the abundances' powers, its mass
the sum of its isotopes' masses, all as exact fractions of the doubles the program holds.

Input (JSON on standard input):
  charge      the ion's charge; electron: the electron mass; threshold: relative to the most probable
  mono        [[count, mass], ...] of the monoisotopic elements
  elements    per polyisotopic element: {"n": atoms, "isotopes": [[mass, abundance], ...]}, the
              lightest first
  product     optional: per element the atoms the product ion keeps, and "peak" the precursor peak
              [A+k] dissociated; the product ion's species are then summed over every precursor
              species of that peak and every way to draw the product's atoms from it (multivariate
              hypergeometric), which is the product ion spectrum of the tandem scans, and the
              electrons and mono part given are the product's
  chain       optional, instead of product and peak: the dissociations of an MSn chain in order, each
              {"product": atoms kept per element of the precursor (0 where none), "peak": the parent's
              peak selected for it}; every species of a selected peak is split by every draw, and only
              the products of the next selected peak go on; the species listed are those of the last
              product (the elements it keeps)
Numbers are given as %.17g text and taken exactly.
Output: one line per species at or above threshold × the most probable: the counts of every
isotope of every element (elements separated by "|"), the mass, m/z and probability as decimals
with 40 significant digits; then a line "total" with the sum over every species.
"""

import itertools
import json
import math
import sys
from decimal import Decimal, getcontext
from fractions import Fraction

getcontext().prec = 40


def exact(x):
    return Fraction(float(x))


def decimal(f):
    return str(Decimal(f.numerator) / Decimal(f.denominator))


def makeups(n, k):
    """Every way to spread n atoms over k isotopes."""
    if k == 1:
        yield (n,)
        return
    for c in range(n + 1):
        for rest in makeups(n - c, k - 1):
            yield (c,) + rest


def multinomial(counts):
    ways = math.factorial(sum(counts))
    for c in counts:
        ways //= math.factorial(c)
    return ways


def element_species(n, isotopes):
    """(counts, probability, mass, shift) of every make-up of n atoms."""
    light = round(isotopes[0][0])
    for counts in makeups(n, len(isotopes)):
        p = Fraction(multinomial(counts))
        mass = Fraction(0)
        shift = 0
        for (m, a), c in zip(isotopes, counts):
            p *= a ** c
            mass += m * c
            shift += (round(m) - light) * c
        yield counts, p, mass, shift


def shift_of(key, isotopes):
    """The nominal shift of a species given by its make-up per element."""
    return sum((round(m) - round(iso[0][0])) * c for iso, d in zip(isotopes, key) for (m, _), c in zip(iso, d))


def main():
    request = json.load(sys.stdin)
    charge = int(request["charge"])
    electron = exact(request["electron"])
    mono = sum((int(c) * exact(m) for c, m in request["mono"]), Fraction(0)) - charge * electron
    elements = [(int(e["n"]), [(exact(m), exact(a)) for m, a in e["isotopes"]]) for e in request["elements"]]
    species = {}
    if "product" not in request and "chain" not in request:
        for combo in itertools.product(*[list(element_species(n, iso)) for n, iso in elements]):
            key = tuple(c for c, _, _, _ in combo)
            p = math.prod((x[1] for x in combo), start=Fraction(1))
            species[key] = (p, mono + sum(x[2] for x in combo))
    else:
        chain = request.get("chain") or [{"product": request["product"], "peak": request["peak"]}]
        isotopes = [iso for _, iso in elements]
        counts = [n for n, _ in elements]
        # Precursor species of the first selected peak, then each dissociation in turn.
        parents = {}
        for combo in itertools.product(*[list(element_species(n, iso)) for n, iso in elements]):
            if sum(x[3] for x in combo) == int(chain[0]["peak"]):
                parents[tuple(c for c, _, _, _ in combo)] = math.prod((x[1] for x in combo), start=Fraction(1))
        for g, step in enumerate(chain):
            kept = [int(k) for k in step["product"]]
            children = {}
            for key, p in parents.items():
                # Every product make-up drawn from this parent species, with its hypergeometric weight.
                draws = []
                for iso, x, n, np_ in zip(isotopes, key, counts, kept):
                    options = []
                    for d in makeups(np_, len(iso)):
                        if all(di <= ci for di, ci in zip(d, x)):
                            options.append((d, Fraction(math.prod(math.comb(ci, di) for ci, di in zip(x, d)), math.comb(n, np_))))
                    draws.append(options)
                for pick in itertools.product(*draws):
                    child = tuple(d for d, _ in pick)
                    children[child] = children.get(child, Fraction(0)) + p * math.prod((w for _, w in pick), start=Fraction(1))
            if g + 1 < len(chain):
                peak = int(chain[g + 1]["peak"])
                children = {k: p for k, p in children.items() if shift_of(k, isotopes) == peak}
            parents, counts = children, kept
        for key, p in parents.items():
            mass = mono + sum(m * c for iso, d in zip(isotopes, key) for (m, _), c in zip(iso, d))
            species[tuple(d for d, n in zip(key, counts) if n > 0)] = (p, mass)
    threshold = exact(request["threshold"]) * max((p for p, _ in species.values()), default=Fraction(0))
    z = abs(charge) if charge else 1
    for key in sorted(species):
        p, mass = species[key]
        if p >= threshold and p > 0:
            counts = "|".join(" ".join(str(c) for c in part) for part in key)
            print(counts, decimal(mass), decimal(mass / z), decimal(p), sep="\t")
    print("total", decimal(sum(p for p, _ in species.values())), sep="\t")


if __name__ == "__main__":
    main()
