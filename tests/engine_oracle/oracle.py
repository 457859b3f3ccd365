#!/usr/bin/env python3
"""Exact isotope cluster values for the engine tests, computed independently of the engine.

Every probability is formed from its definition: the multinomial coefficient of an element's
isotope counts as an exact integer (math.comb), times the abundances' powers in 40-digit decimal
arithmetic. The abundances are the engine's doubles, passed as %.17g text and taken exactly.

Input (standard input), one item per line:
  regular STOP SLOTS                     the cluster within the stop level, shifts below SLOTS
  product STOP MAXPEAK                   the product triangle by enumerating precursor species
                                         and their hypergeometric splits
  msn STEPS I J K                        the generations of an MSn run by enumerating species
                                         of shift I and every split of every parent
  then per element: N [N2 [N3 [N4]]] | a0 a1:d1 a2:d2 ...
    (regular: N; product: precursor and loss atoms; msn: precursor, product 1, 2, 3 atoms)
Output: "levels L", "total X", then "peak INDEX VALUE" for every non-zero slot.
"""

import math
import sys
from decimal import Decimal, getcontext

getcontext().prec = 40


def parse():
    lines = [l.split() for l in sys.stdin.read().splitlines() if l.strip()]
    head = lines[0]
    elements = []
    for l in lines[1:]:
        bar = l.index("|")
        counts = [int(x) for x in l[:bar]]
        a0 = Decimal(float(l[bar + 1]))
        heavy = []
        for item in l[bar + 2:]:
            a, d = item.split(":")
            heavy.append((Decimal(float(a)), int(d)))
        elements.append((counts, a0, heavy))
    return head, elements


def count_vectors(k, most):
    """All vectors of k non-negative counts with sum at most `most`."""
    if k == 0:
        yield ()
        return
    for c in range(most + 1):
        for rest in count_vectors(k - 1, most - c):
            yield (c,) + rest


def multinomial_ways(n, v):
    """Ways for n atoms to hold the heavy counts v, the rest lightest."""
    t = sum(v)
    ways = math.comb(n, t)
    left = t
    for c in v:
        ways *= math.comb(left, c)
        left -= c
    return ways


def species_probability(n, a0, heavy, v):
    """Probability that n atoms hold the heavy counts v (the rest lightest)."""
    t = sum(v)
    p = Decimal(multinomial_ways(n, v)) * a0 ** (n - t)
    for (a, _), c in zip(heavy, v):
        if c:
            p *= a ** c
    return p


def shift_of(heavy, v):
    return sum(d * c for (_, d), c in zip(heavy, v))


def level_totals(elements, levels):
    """Chance of t heavy atoms over the whole ion, t = 0..levels: each element is binomial in the
    sum of its heavy abundances."""
    total = [Decimal(0)] * (levels + 1)
    total[0] = Decimal(1)
    for counts, a0, heavy in elements:
        n = counts[0]
        big_a = sum((a for a, _ in heavy), Decimal(0))
        b = [Decimal(math.comb(n, t)) * a0 ** (n - t) * big_a ** t if t <= n else Decimal(0)
             for t in range(levels + 1)]
        total = [sum((total[x] * b[t - x] for x in range(t + 1)), Decimal(0)) for t in range(levels + 1)]
    return total


def stop_level(elements, stop, limit):
    """The engines' rule: after each complete level from 1 on, stop once the running total rounded
    to double exceeds the stop value; never beyond the limit."""
    totals = level_totals(elements, limit)
    running = totals[0]
    t = 1
    while t <= limit:
        running += totals[t]
        t += 1
        if float(running) > stop:
            break
    return t - 1, sum(totals[:t], Decimal(0))


def element_table(n, a0, heavy, levels, shifts):
    """(level, shift) -> probability of the element's own species."""
    table = {}
    for v in count_vectors(len(heavy), min(n, levels)):
        s = shift_of(heavy, v)
        if s < shifts:
            key = (sum(v), s)
            table[key] = table.get(key, Decimal(0)) + species_probability(n, a0, heavy, v)
    return table


def regular(stop, slots, elements):
    atoms = sum(c[0] for c, _, _ in elements)
    levels, total = stop_level(elements, stop, min(atoms, slots))
    # Narrowest elements first; the last one enters summed over its levels.
    order = sorted(elements, key=lambda e: max(d for _, d in e[2]) - min(d for _, d in e[2]))
    acc = {(0, 0): Decimal(1)}
    for counts, a0, heavy in order[:-1]:
        table = element_table(counts[0], a0, heavy, levels, slots)
        nxt = {}
        for (t1, s1), x in acc.items():
            for (t2, s2), y in table.items():
                if t1 + t2 <= levels and s1 + s2 < slots:
                    k = (t1 + t2, s1 + s2)
                    nxt[k] = nxt.get(k, Decimal(0)) + x * y
        acc = nxt
    counts, a0, heavy = order[-1]
    last = element_table(counts[0], a0, heavy, levels, slots)
    upto = [dict() for _ in range(levels + 1)]  # upto[m][s]: the last element within m levels
    for (t, s), y in last.items():
        for m in range(t, levels + 1):
            upto[m][s] = upto[m].get(s, Decimal(0)) + y
    peaks = [Decimal(0)] * slots
    for (t1, s1), x in acc.items():
        for s2, y in upto[levels - t1].items():
            if s1 + s2 < slots:
                peaks[s1 + s2] += x * y
    return levels, total, peaks


def split_ways(n, lost, c):
    """The heavy counts l a part of `lost` atoms can take of the parent's heavy counts c, each with
    its number of ways Π C(c_h, l_h) × C(n − Σc, lost − Σl) out of C(n, lost)."""
    light = n - sum(c)
    for l in count_vectors(len(c), min(lost, sum(c))):
        if any(x > y for x, y in zip(l, c)):
            continue
        rest = lost - sum(l)
        if rest < 0 or rest > light:
            continue
        w = math.comb(light, rest)
        for x, y in zip(l, c):
            w *= math.comb(y, x)
        yield l, w


def splits(n, lost, c):
    """split_ways with each weight as a fraction of all C(n, lost) ways."""
    return [(l, Decimal(w) / Decimal(math.comb(n, lost))) for l, w in split_ways(n, lost, c)]


def precursor_species(elements, most, shift_ok, level_ok):
    """Every species (per element heavy counts) of at most `most` heavy atoms with its probability,
    pruned by shift and level."""
    result = [((), Decimal(1), 0, 0)]
    for counts, a0, heavy in elements:
        n = counts[0]
        nxt = []
        for v in count_vectors(len(heavy), min(n, most)):
            s, t = shift_of(heavy, v), sum(v)
            p = species_probability(n, a0, heavy, v)
            for sp, q, s0, t0 in result:
                if shift_ok(s0 + s) and level_ok(t0 + t):
                    nxt.append((sp + (v,), q * p, s0 + s, t0 + t))
        result = nxt
    return result


def product(stop, max_peak, elements):
    atoms = sum(c[0] for c, _, _ in elements)
    levels, total = stop_level(elements, stop, min(max_peak, atoms))
    entries = {}
    for sp, p, s, t in precursor_species(elements, max_peak, lambda s: s <= max_peak, lambda t: t <= levels):
        # The loss's make-up element by element, convolved over its shift.
        loss = {0: Decimal(1)}
        for (counts, _, heavy), c in zip(elements, sp):
            nxt = {}
            for l, w in splits(counts[0], counts[1], c):
                ls = shift_of(heavy, l)
                for s0, x in loss.items():
                    nxt[s0 + ls] = nxt.get(s0 + ls, Decimal(0)) + x * w
            loss = nxt
        for ls, w in loss.items():
            q = s - ls
            key = s * (s + 1) // 2 + q
            entries[key] = entries.get(key, Decimal(0)) + p * w
    peaks = [Decimal(0)] * ((max_peak + 1) * (max_peak + 2) // 2)
    for k, v in entries.items():
        peaks[k] = v
    return levels, total, peaks


def msn(steps, i, j, k, elements):
    peaks = [Decimal(0)] * 640
    offsets = [0, i + 1, i + j + 2]
    selected = [None, j, k]
    total = Decimal(0)

    def dissociate(gen, parent, weight, shift):
        # parent: per element heavy counts of generation gen − 1; the loss takes the difference of
        # the atom counts of generations gen − 1 and gen.
        combos = [((), Decimal(1), 0)]
        for (counts, _, heavy), c in zip(elements, parent):
            lost = counts[gen - 1] - counts[gen]
            nxt = []
            for l, w in splits(counts[gen - 1], lost, c):
                ls = shift_of(heavy, l)
                prod = tuple(y - x for x, y in zip(l, c))
                for pr, q, s0 in combos:
                    nxt.append((pr + (prod,), q * w, s0 + ls))
            combos = nxt
        for prod, w, ls in combos:
            g = shift - ls
            peaks[offsets[gen - 1] + g] += weight * w
            if gen < steps - 1 and g == selected[gen]:
                dissociate(gen + 1, prod, weight * w, g)

    for sp, p, s, t in precursor_species(elements, i, lambda s: s <= i, lambda t: True):
        if s != i:
            continue
        total += p
        dissociate(1, sp, p, i)
    return i, total, peaks


def main():
    head, elements = parse()
    if head[0] == "regular":
        levels, total, peaks = regular(float(head[1]), int(head[2]), elements)
    elif head[0] == "product":
        levels, total, peaks = product(float(head[1]), int(head[2]), elements)
    else:
        levels, total, peaks = msn(int(head[1]), int(head[2]), int(head[3]), int(head[4]), elements)
    print("levels", levels)
    print("total", total)
    for x, v in enumerate(peaks):
        if v != 0:
            print("peak", x, v)


if __name__ == "__main__":
    main()
