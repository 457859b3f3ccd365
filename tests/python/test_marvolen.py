"""The Python module against the command line's files, exact rational values, refusals and threads."""

import concurrent.futures
import json
import math
import os
import re
import signal
import subprocess
import sys
from fractions import Fraction

import numpy as np
import pytest

import marvolen
from marvolen import _marvolen
from conftest import ROOT

# --- Formatting as the files do: C conversions, "E" with a three-digit exponent ---


def fmt_e(x, digits):
    mantissa, exponent = f"{x:.{digits}E}".split("E")
    return f"{mantissa}E{exponent[0]}{int(exponent[1:]):03d}"


PEAK_LINE = re.compile(r"^A\+(\d+), (-?[\d.]+), (\S+), ([\d.]+)$")
COMPONENT_LINE = re.compile(r"^(\(.*\)\S*), (-?[\d.]+), (\S+), ([\d.]+)$")


def file_peaks(text):
    return [m.groups() for m in map(PEAK_LINE.match, text.split("\r\n")) if m]


def file_components(text):
    return [m.groups() for m in map(COMPONENT_LINE.match, text.split("\r\n")) if m]


# Each case: the module's call and the same calculation on the command line.
CASES = {
    "regular": (
        lambda: marvolen.regular("C6H12O6", components=(0, 3)),
        ["regular", "C6H12O6", "--components", "0:3"],
    ),
    "regular-charge": (
        lambda: marvolen.regular("C254H377N65O75S6", charge=-3, stop_fa=0.99999, components=(2, 5), max_ions=12),
        ["regular", "C254H377N65O75S6", "--charge", "-3", "--stop-fa", "0.99999", "--components", "2:5",
         "--max-ions", "12"],
    ),
    "regular-user-element": (
        lambda: marvolen.regular("C10H8Jx2", user_elements={"Jx": (34.5, [(2, 0.25), (1, 0.01)])}),
        ["regular", "C10H8Jx2", "--user-element", "Jx=34.5,2:0.25,1:0.01"],
    ),
    "regular-peptide": (
        lambda: marvolen.regular(peptide="PEPTcDEK", ion="[M+2H]2+", mods="oxidation", components=(0, 2)),
        ["regular", "--peptide", "PEPTcDEK", "--ion", "[M+2H]2+", "--mods", "oxidation", "--components", "0:2"],
    ),
    "neutral-loss-labels": (
        lambda: marvolen.neutral_loss("[13C]2C4H12O6", "[13C]C3H8O4", notation="extended", components=(0, 2)),
        ["neutral-loss", "[13C]2C4H12O6", "--product", "[13C]C3H8O4", "--notation", "extended",
         "--components", "0:2"],
    ),
    "regular-enriched-label": (
        lambda: marvolen.regular("[15N:0.98]2C6H12O2", notation="extended"),
        ["regular", "[15N:0.98]2C6H12O2", "--notation", "extended"],
    ),
    "precursor": (
        lambda: marvolen.precursor("C6H12O6", "C4H8O4", charge=2, product_charge=1),
        ["precursor", "C6H12O6", "--product", "C4H8O4", "--charge", "2", "--product-charge", "1"],
    ),
    "neutral-loss": (
        lambda: marvolen.neutral_loss("C20H30N4O8S", "C14H20N2O6", components=(0, 2)),
        ["neutral-loss", "C20H30N4O8S", "--product", "C14H20N2O6", "--components", "0:2"],
    ),
    "product": (
        lambda: marvolen.product("C20H30N4O8S2", "C12H18N2O4S", max_precursor_peak=5, stop_fa=0.999),
        ["product", "C20H30N4O8S2", "--product", "C12H18N2O4S", "--max-precursor-peak", "5", "--stop-fa", "0.999"],
    ),
    "msn-2": (
        lambda: marvolen.msn("C20H30N4O8S2", 2, 3, "C12H18N2O4S2", components=(0, 3)),
        ["msn", "C20H30N4O8S2", "--steps", "2", "--precursor-peak", "3", "--product", "C12H18N2O4S2",
         "--components", "0:3"],
    ),
    "msn-4": (
        lambda: marvolen.msn("C20H30N4O8S2", 4, 4, "C16H24N3O6S2", product1_peak=3, product2="C12H18N2O4S2",
                             product2_peak=2, product3="C6H9NO2S", components=(0, 2)),
        ["msn", "C20H30N4O8S2", "--steps", "4", "--precursor-peak", "4", "--product", "C16H24N3O6S2",
         "--product1-peak", "3", "--product2", "C12H18N2O4S2", "--product2-peak", "2", "--product3", "C6H9NO2S",
         "--components", "0:2"],
    ),
}


@pytest.fixture(scope="module", params=sorted(CASES))
def case(request, cli):
    call, args = CASES[request.param]
    status, out, err = cli(*args)
    assert status == 0, err
    return request.param, call(), out


@pytest.fixture(scope="module")
def tidy_output(cli):
    """The command line's --format json and tsv of each case."""
    return {name: tuple(cli(*args, "--format", kind)[1].decode() for kind in ("json", "tsv"))
            for name, (_, args) in CASES.items()}


def test_write_is_the_command_lines_file(case, tmp_path):
    _, result, cli_bytes = case
    path = tmp_path / "data.txt"
    path.write_bytes(b"left over from before, longer than nothing" * 1000)
    result.write(path)
    assert path.read_bytes() == cli_bytes
    assert result.file_bytes() == cli_bytes


def test_peak_arrays_are_the_files_peaks(case):
    name, result, cli_bytes = case
    expected = file_peaks(cli_bytes.decode())
    got = []
    for t in result.tables.values():
        assert len(t.index) == len(t.mz) == len(t.fa) == len(t.rel_int)
        assert t.nominal_mz is t.mz  # the former name, kept
        for i, mz, fa, ri in zip(t.index, t.mz, t.fa, t.rel_int):
            got.append((str(i), f"{mz:.2f}", fmt_e(fa, 6), f"{ri:.3f}"))
    assert got == expected
    assert len(expected) > 0


def test_components_are_the_files_components(case):
    name, result, cli_bytes = case
    expected = file_components(cli_bytes.decode())
    c = result.components
    got = [(f, f"{m:.4f}", fmt_e(fa, 5), f"{ri:.3f}") for f, m, fa, ri in zip(c.formula, c.mass, c.fa, c.rel_int)]
    assert got == expected
    if "components_first" in result.parameters:
        assert len(got) > 0
        z = abs({"regular": result.parameters["charge"]}.get(result.scan, 1))
        np.testing.assert_array_equal(c.mz, c.mass / z)
        assert all(p.endswith(f"+{i}") for p, i in zip(c.peak, c.index.tolist()))


def test_totals_are_the_files_totals(case):
    name, result, cli_bytes = case
    text = cli_bytes.decode()
    if result.scan in ("regular", "precursor", "neutral-loss"):
        expected = re.findall(r"^Total fractional abundance: ([\d.]+)\r$", text, re.M)
        assert [f"{t:.5f}" for t in result.totals.values()] == expected
    elif result.scan == "product":
        sums = re.findall(r"^Sum of the fractional abundances in this spectrum is (\S+)\.\r$", text, re.M)
        assert [fmt_e(t.total, 6) for t in result.tables.values()] == sums
        grand = re.search(r"^The total fractional abundance for this calculation is ([\d.]+)\r$", text, re.M)
        assert f"{result.totals['all']:.6f}" == grand.group(1)
    else:
        expected = re.findall(r"^Total fractional abundance in this spectrum: (\S+)\r$", text, re.M)
        assert [fmt_e(t, 5) for t in result.totals.values()] == expected


def test_tidy_output_is_the_command_lines(case, tidy_output):
    name, result, _ = case
    json_text, tsv_text = tidy_output[name]
    assert result.to_json() == json_text
    assert result.to_tsv() == tsv_text
    d = result.to_dict()
    assert d == json.loads(json_text)
    assert [t["table"] for t in d["tables"]] == list(result.tables)
    for t in d["tables"]:
        table = result.tables[t["table"]]
        assert [p["fa"] for p in t["peaks"]] == table.fa.tolist()
        assert [p["peak"] for p in t["peaks"]] == table.peak
        # The centroids as the JSON carries them; NaN there for null.
        assert [math.nan if p["centroid_mz"] is None else p["centroid_mz"] for p in t["peaks"]] == pytest.approx(
            table.centroid_mz.tolist(), rel=0, abs=0, nan_ok=True)
    pd = pytest.importorskip("pandas")
    frame = result.to_pandas()
    assert isinstance(frame, pd.DataFrame)
    peaks = frame[frame["kind"] == "peak"]
    assert len(peaks) == sum(len(t) for t in result.tables.values())
    assert peaks["fa"].tolist() == np.concatenate([t.fa for t in result.tables.values()]).tolist()
    np.testing.assert_array_equal(peaks["centroid_mz"].to_numpy(dtype=float),
                                  np.concatenate([t.centroid_mz for t in result.tables.values()]))
    assert frame[frame["kind"] == "component"]["formula"].tolist() == result.components.formula


# --- The plotted spectrum against the command line's spectrum file ---

SPECTRUM_LINE = re.compile(r"^(-?[\d.]+),  ([\d.]+)$")


@pytest.mark.parametrize("resolution, cli_value", [(None, "unit"), (5000.0, "5000"), (250, "250")])
def test_spectrum_is_the_command_lines_spectrum_file(cli, resolution, cli_value):
    status, out, err = cli("msn", "C20H30N4O8S2", "--steps", "2", "--precursor-peak", "2", "--product",
                           "C12H18N2O4S2", "--components", "0:2", "--spectrum", cli_value)
    assert status == 0, err
    result = marvolen.msn("C20H30N4O8S2", 2, 2, "C12H18N2O4S2", components=(0, 2))
    assert result.spectrum_file_bytes(resolution) == out
    mz, intensity = result.spectrum(resolution)
    points = [m.groups() for m in map(SPECTRUM_LINE.match, out.decode().split("\r\n")) if m]
    assert len(points) == len(mz) == len(intensity) > 50
    assert [(f"{x:.4f}", f"{y:.3f}") for x, y in zip(mz, intensity)] == points


def test_spectrum_refusals():
    # Without components there is nothing to draw the plot from; the message says how to get it.
    for plot in (lambda r: r.spectrum(), lambda r: r.spectrum_file_bytes(5000.0)):
        with pytest.raises(marvolen.InputError, match=r"^There is nothing to plot: .*components=\(0, 3\)"):
            plot(marvolen.regular("C6H12O6"))
    with pytest.raises(marvolen.InputError, match="no examined peak holds a listed component ion"):
        marvolen.precursor("C6H12O6", "C4H8O4").spectrum()
    with pytest.raises(marvolen.InputError) as e:
        marvolen.regular("C6H12O6", components=(0, 1)).spectrum(resolution=50)
    assert "100" in str(e.value) and "1000000" in str(e.value)


# --- Exact values: the multinomial distribution in rational arithmetic over the element table ---


def element_table():
    """Abundances and masses per symbol, read from the built-in table's source."""
    text = (ROOT / "isodata" / "element_table.cpp").read_text()
    table = {}
    row = re.compile(r"^\s*\{(\d+), ([\d.]+), ([\d.]+), (\d+), \{(.*)\}\},\s*// (\w+)$", re.M)
    for a0, mass, abundance, _, heavy, symbol in row.findall(text):
        isotopes = [(0, float(mass), float(abundance))]
        for delta, hmass, habundance in re.findall(r"\{(\d+), ([\d.]+), ([\d.]+)\}", heavy):
            isotopes.append((int(delta), float(hmass), float(habundance)))
        table[symbol] = isotopes
    assert len(table) == 84
    return table


def exact_levels(counts, table):
    """{(level, shift): exact probability}, level the number of heavy atoms of the species."""
    dist = {(0, 0): Fraction(1)}
    for symbol, n in counts.items():
        isotopes = table[symbol]
        for _ in range(n):
            step = {}
            for (level, shift), p in dist.items():
                for k, (delta, _, a) in enumerate(isotopes):
                    key = (level + (k > 0), shift + delta)
                    step[key] = step.get(key, 0) + p * Fraction(a)  # the double the engine reads, exactly
            dist = step
    return dist


def exact_peaks(counts, stop_fa):
    """The peaks the engine must find: every level up to the first whose running total exceeds stop_fa."""
    dist = exact_levels(counts, element_table())
    top = max(level for level, _ in dist)
    total, last = Fraction(0), top
    for level in range(top + 1):
        total += sum(p for (t, _), p in dist.items() if t == level)
        if float(total) > stop_fa:
            last = level
            break
    peaks = {}
    for (t, shift), p in dist.items():
        if t <= last:
            peaks[shift] = peaks.get(shift, 0) + p
    return peaks


@pytest.mark.parametrize(
    "formula, counts, stop_fa",
    [("Cl2", {"Cl": 2}, 0.9999), ("CH4", {"C": 1, "H": 4}, 0.99999), ("SCl2", {"S": 1, "Cl": 2}, 0.9999)],
)
def test_fractional_abundances_are_exact(formula, counts, stop_fa):
    result = marvolen.regular(formula, stop_fa=stop_fa)
    peaks = exact_peaks(counts, stop_fa)
    table = result.tables["ion"]
    for i, fa in zip(table.index.tolist(), table.fa.tolist()):
        exact = peaks.get(i, Fraction(0))
        # The engine works in extended precision and rounds once to double.
        assert abs(Fraction(fa) - exact) <= Fraction(math.ulp(float(exact))), (formula, i, fa, float(exact))


def test_cl2_by_hand():
    # 35Cl 0.7576, 37Cl 0.2424: [A+0] = a^2, [A+2] = 2ab, [A+4] = b^2, nothing at odd shifts.
    a, b = Fraction(0.7576), Fraction(0.2424)
    fa = marvolen.regular("Cl2").tables["ion"].fa.tolist()
    assert fa[1] == fa[3] == 0.0
    for got, exact in [(fa[0], a * a), (fa[2], 2 * a * b), (fa[4], b * b)]:
        assert abs(Fraction(got) - exact) <= Fraction(math.ulp(float(exact)))
    # Each peak holds one mass: 35Cl2, 35Cl37Cl, 37Cl2, less the charge's electron.
    light, heavy, electron = Fraction(34.96885), Fraction(36.9659), Fraction(0.000548579909065)
    centroid = marvolen.regular("Cl2").tables["ion"].centroid_mz.tolist()
    assert math.isnan(centroid[1]) and math.isnan(centroid[3])
    for got, exact in [(centroid[0], 2 * light), (centroid[2], light + heavy), (centroid[4], 2 * heavy)]:
        assert abs(Fraction(got) - (exact - electron)) <= Fraction(math.ulp(float(exact)))


# One ion per scan against every species' exact mass, summed in rational arithmetic.
CENTROID_CASES = [
    (lambda: marvolen.regular("C3H5Br2OS", charge=-1, stop_fa=0.999), "regular", ["C3H5Br2OS"], [-1],
     {"stop": 0.999}),
    (lambda: marvolen.precursor("C4H8Cl2O2S", "C2H4ClO", charge=2, product_charge=1), "precursor",
     ["C4H8Cl2O2S", "C2H4ClO"], [2, 1], {"stop": 0.9999}),
    (lambda: marvolen.neutral_loss("C6H13O6Na", "C4H9O4"), "neutral-loss", ["C6H13O6Na", "C4H9O4"], [1, 1],
     {"stop": 0.9999}),
    (lambda: marvolen.product("C3H6Cl2O", "C2H3ClO", max_precursor_peak=4, stop_fa=0.9), "product",
     ["C3H6Cl2O", "C2H3ClO"], [1, 1], {"stop": 0.9, "max_peak": 4}),
    (lambda: marvolen.msn("C4H8Cl2O2S", 4, 4, "C3H6Cl2OS", product1_peak=3, product2="C2H4ClOS", product2_peak=2,
                          product3="CH2ClO"), "msn", ["C4H8Cl2O2S", "C3H6Cl2OS", "C2H4ClOS", "CH2ClO"], [1, 1, 1, 1],
     {"steps": 4, "i": 4, "j": 3, "k": 2}),
]


@pytest.mark.parametrize("call, scan, formulas, charges, settings", CENTROID_CASES, ids=[c[1] for c in CENTROID_CASES])
def test_centroids_are_exact(call, scan, formulas, charges, settings):
    sys.path.insert(0, str(ROOT / "tests" / "engine_oracle"))
    import centroid_oracle

    exact = centroid_oracle.calculate(centroid_oracle.request(scan, formulas, charges, **settings))["tables"]
    result = call()
    # The [A+0] masses are doubles rounded from exact sums: a few units in the last place of the
    # precursor's m/z.
    ion_mz = abs(result.parameters["mass_a0"] / charges[0])
    compared = 0
    for name, table in result.tables.items():
        want = {i: Fraction(mz) for i, _, mz in exact[name]}
        for i, fa, got in zip(table.index.tolist(), table.fa.tolist(), table.centroid_mz.tolist()):
            if i not in want or fa == 0:
                assert math.isnan(got), (name, i)
                continue
            assert abs(Fraction(got) - want[i]) <= 4 * Fraction(2) ** -52 * max(abs(want[i]), Fraction(ion_mz))
            compared += 1
    assert compared > 2


# Ions written with isotope labels. A label's atoms are an element of their own: a fixed label one
# isotope of known mass, an enriched one the named isotope at its enrichment with the element's other
# isotopes sharing the rest in their natural ratio, derived here from the natural isotopes.
def centroid_oracle():
    sys.path.insert(0, str(ROOT / "tests" / "engine_oracle"))
    import centroid_oracle as oracle

    return oracle


def label_isotopes(symbol, delta, enrichment):
    """[(mass, abundance)] of the labelled element's isotopes, lightest first; delta names the
    labelled isotope by its increment over the natural lightest one."""
    light, a0, heavy = centroid_oracle().ISOTOPES[symbol]
    natural = sorted([(0, light, a0)] + list(heavy))
    named = next(mass for d, mass, _ in natural if d == delta)
    if enrichment is None:
        return [(named, Fraction(1))]
    p = Fraction(enrichment)
    others = sum(Fraction(a) for d, _, a in natural if d != delta)
    return [(mass, p if d == delta else (1 - p) * Fraction(a) / others) for d, mass, a in natural]


def labelled_request(scan, formulas, charges, labels, settings):
    """The oracle's input for formulas whose labelled atoms are left out and given by labels:
    [(symbol, delta, enrichment, [count per formula])]."""
    r = centroid_oracle().request(scan, formulas, charges, **settings)
    for symbol, delta, enrichment, counts in labels:
        isotopes = label_isotopes(symbol, delta, enrichment)
        if len(isotopes) == 1:  # one isotope: a monoisotopic element of that mass
            for role, n in enumerate(counts):
                if n:
                    r["mono"][role].append([n, isotopes[0][0]])
            continue
        (light, a0), rest = isotopes[0], isotopes[1:]
        r["elements"].append({"counts": counts, "light": light, "a0": float(a0),
                              "heavy": [[round(mass - light), mass, float(a)] for mass, a in rest]})
    return r


LABEL_CASES = {
    "fixed-13C2": (
        lambda: marvolen.regular("[13C]2C4H12O6", notation="extended"),
        "regular", ["C4H12O6"], [1], [("C", 1, None, [2])], {"stop": 0.9999}),
    "enriched-13C6-adduct": (
        lambda: marvolen.regular("[13C:0.99]6H12O6", ion="[M+Na]+", stop_fa=0.99999),
        "regular", ["H12O6Na"], [1], [("C", 1, 0.99, [6])], {"stop": 0.99999}),
    # Oxygen's two heavy isotopes, of which the label's 18O is the more abundant: the dialog
    # reorders them; the precursor's labelled atoms split between product and loss.
    "enriched-18O-product": (
        lambda: marvolen.product("[18O:0.95]2C4H8O", "[18O:0.95]C2H4", max_precursor_peak=5, stop_fa=0.999,
                                 notation="extended"),
        "product", ["C4H8O", "C2H4"], [1, 1], [("O", 2, 0.95, [2, 1])], {"stop": 0.999, "max_peak": 5}),
    "enriched-15N-msn": (
        lambda: marvolen.msn("[15N:0.98]3C6H12O2", 2, 3, "[15N:0.98]2C4H8O", charge=2, notation="extended"),
        "msn", ["C6H12O2", "C4H8O"], [2, 1], [("N", 1, 0.98, [3, 2])], {"steps": 2, "i": 3}),
}


@pytest.mark.parametrize("name", sorted(LABEL_CASES))
def test_labelled_ions_have_exact_centroids(name):
    call, scan, formulas, charges, labels, settings = LABEL_CASES[name]
    exact = centroid_oracle().calculate(labelled_request(scan, formulas, charges, labels, settings))["tables"]
    result = call()
    ion_mz = abs(result.parameters["mass_a0"] / charges[0])
    compared = 0
    for table_name, table in result.tables.items():
        want = {i: (Fraction(fa), Fraction(mz)) for i, fa, mz in exact[table_name]}
        for i, fa, got in zip(table.index.tolist(), table.fa.tolist(), table.centroid_mz.tolist()):
            if i not in want or fa == 0:
                assert math.isnan(got), (table_name, i)
                continue
            # The oracle's FAs confirm that it describes the same ion as the notation made.
            assert abs(Fraction(fa) - want[i][0]) <= Fraction(1, 10**12) * want[i][0], (table_name, i)
            # A few units in the last place of the precursor's m/z, as for unlabelled ions.
            tolerance = 4 * Fraction(2) ** -52 * max(abs(want[i][1]), Fraction(ion_mz))
            assert abs(Fraction(got) - want[i][1]) <= tolerance, (table_name, i, got, float(want[i][1]))
            compared += 1
    assert compared > 3


def test_labelled_ions_files_are_the_hand_typed_user_elements(cli):
    # The exact masses go to the centroids only: the data-set file of an enriched label is that of
    # the same user element typed by hand with mass-number increments, and the module's file, made
    # with centroids, is the command line's, made without.
    status, labelled, err = cli("regular", "[13C:0.99]6H12O6", "--notation", "extended")
    assert status == 0, err
    status, typed, err = cli("regular", "H12O6Jx6", "--user-element", "Jx=12,1:0.99")
    assert status == 0, err
    assert labelled == typed
    assert marvolen.regular("[13C:0.99]6H12O6", notation="extended").file_bytes() == labelled
    status, listing, err = cli("regular", "[13C:0.99]6H12O6", "--notation", "extended", "--format", "listing")
    assert status == 0, err
    assert listing == cli("regular", "H12O6Jx6", "--user-element", "Jx=12,1:0.99", "--format", "listing")[1]


def test_hand_typed_increments_keep_unknown_centroids_after_a_label():
    # The same thread's workspace first holds a label's exact masses in the slots a hand-typed
    # user element takes next; those masses are not its own.
    assert not np.isnan(marvolen.regular("[13C:0.99]6H12O6", notation="extended").tables["ion"].centroid_mz).all()
    table = marvolen.regular("H12O6Jx6", user_elements={"Jx": (12, [(1, 0.99)])}).tables["ion"]
    assert np.isnan(table.centroid_mz).all()
    assert table.fa.max() > 0.9


# --- Refusals ---

REFUSED = [
    (lambda: marvolen.regular("C6H12O6", charge=0), ["regular", "C6H12O6", "--charge", "0"]),
    (lambda: marvolen.regular("C6H12O6", stop_fa=2), ["regular", "C6H12O6", "--stop-fa", "2"]),
    (lambda: marvolen.regular("C6H12Xy"), ["regular", "C6H12Xy"]),
    (lambda: marvolen.regular("CH4", components=(5, 2)), ["regular", "CH4", "--components", "5:2"]),
    (lambda: marvolen.regular("CH4", components=(0, 2), max_ions=3), ["regular", "CH4", "--components", "0:2",
                                                                      "--max-ions", "3"]),
    (lambda: marvolen.precursor("C6H12O6", "C7H12O6"), ["precursor", "C6H12O6", "--product", "C7H12O6"]),
    (lambda: marvolen.neutral_loss("C6H12O6", "C2H4O2", charge=2), ["neutral-loss", "C6H12O6", "--product", "C2H4O2",
                                                                    "--charge", "2"]),
    (lambda: marvolen.product("C6H12O6", "C2H4O2", max_precursor_peak=40),
     ["product", "C6H12O6", "--product", "C2H4O2", "--max-precursor-peak", "40"]),
    (lambda: marvolen.msn("C6H12O6", 2, 40, "C2H4O2"), ["msn", "C6H12O6", "--steps", "2", "--precursor-peak", "40",
                                                        "--product", "C2H4O2"]),
    (lambda: marvolen.regular("C6Jx", user_elements={"Jx": (12.0, [(0, 0.2)])}),
     ["regular", "C6Jx", "--user-element", "Jx=12.0,0:0.2"]),
]


REFUSED += [
    # A whole number is taken from a float only when it is integral: 2.5 is refused as typed.
    (lambda: marvolen.regular("C6H12O6", charge=2.5), ["regular", "C6H12O6", "--charge", "2.5"]),
    (lambda: marvolen.regular("CH4", ion="[M+2H]2+", charge=1), ["regular", "CH4", "--ion", "[M+2H]2+", "--charge", "1"]),
    (lambda: marvolen.regular(peptide="PEPXIDE"), ["regular", "--peptide", "PEPXIDE"]),
    (lambda: marvolen.regular("CH3(CH2", notation="extended"), ["regular", "CH3(CH2", "--notation", "extended"]),
]


@pytest.mark.parametrize("call, args", REFUSED)
def test_refusal_message_is_the_programs(cli, call, args):
    status, _, err = cli(*args)
    assert status == 2
    prefix = f"marvolen-cli {args[0]}: "  # the command line names itself before its own checks' texts
    expected = "\n".join(line[len(prefix):] if line.startswith(prefix) else line for line in err.splitlines()
                         if not line.startswith("(the value of"))
    with pytest.raises(marvolen.InputError) as e:
        call()
    assert str(e.value) == expected
    assert isinstance(e.value, ValueError)


def test_refusal_texts():
    with pytest.raises(marvolen.InputError, match=r"^Please enter a number between 0\.5 and 0\.99999\.$"):
        marvolen.regular("C6H12O6", stop_fa=0.2)
    with pytest.raises(marvolen.InputError, match=r"^Jx needs isotope data: give it in user_elements"):
        marvolen.regular("C6Jx")


def test_numbers_of_any_type_are_the_same_entry():
    """Built-in, NumPy and text values of a parameter are entered alike."""
    expected = marvolen.regular("C6H12O6", charge="-2", stop_fa="0.99999", components=("0", "2")).file_bytes()
    for charge, stop_fa, first, last in [(-2, 0.99999, 0, 2), (np.int32(-2), np.float64(0.99999), np.int64(0), 2),
                                         ("-2", "0.99999", np.int8(0), np.uint8(2))]:
        result = marvolen.regular("C6H12O6", charge=charge, stop_fa=stop_fa, components=(first, last))
        assert result.file_bytes() == expected
    with pytest.raises(TypeError, match="must be a number"):
        marvolen.regular("C6H12O6", stop_fa=[0.99])


@pytest.mark.parametrize("call, values", [
    (lambda v: marvolen.regular("C6H12O6", charge=v[0], components=(v[1], v[2]), max_ions=v[3]), (-2, 0, 2, 12)),
    (lambda v: marvolen.product("C20H30N4O8S2", "C12H18N2O4S", charge=v[0], product_charge=v[1],
                                max_precursor_peak=v[2]), (2, 1, 4)),
    (lambda v: marvolen.msn("C20H30N4O8S2", v[0], v[1], "C16H24N3O6S2", product1_peak=v[2], product2="C12H18N2O4S2",
                            components=(0, v[3])), (3, 3, 2, 2)),
])
def test_integral_floats_and_numpy_integers_are_integers(call, values):
    """What a pandas column hands over (2.0, numpy.float64(2.0), numpy.int64(2)) is the integer."""
    expected = call(values).file_bytes()
    for kind in (float, np.float64, np.int64, np.int16):
        assert call(tuple(kind(v) for v in values)).file_bytes() == expected, kind


def test_tidy_frame_types_do_not_depend_on_the_rows():
    types = {"kind": "object", "scan": "object", "table": "object", "peak": "object", "index": "int64",
             "formula": "object", "mass": "float64", "mz": "float64", "centroid_mz": "float64", "fa": "float64",
             "rel_int": "float64"}
    for result in (marvolen.regular("C6H12O6"), marvolen.regular("C6H12O6", components=(0, 2)),
                   marvolen.product("C6H12O6", "C4H8O4")):
        frame = result.to_pandas()
        assert {c: str(t) for c, t in frame.dtypes.items()} == types


def test_result_warnings_are_python_warnings():
    import warnings

    with pytest.warns(marvolen.MarvolenWarning) as caught:
        result = marvolen.regular("C254H377N65O75S6", components=(2, 5), max_ions=12)
    assert result.warnings and [str(w.message) for w in caught] == result.warnings
    assert issubclass(marvolen.MarvolenWarning, UserWarning)
    with warnings.catch_warnings():
        warnings.simplefilter("error", marvolen.MarvolenWarning)
        assert marvolen.regular("C6H12O6").warnings == []


def test_version_is_the_projects():
    project = re.search(r"project\(Marvolen VERSION ([\d.]+)", (ROOT / "CMakeLists.txt").read_text())[1]
    wheel = re.search(r'^version = "([\d.]+)"', (ROOT / "pyproject.toml").read_text(), re.M)[1]
    assert marvolen.__version__ == project == wheel


def test_bad_arguments_are_python_errors():
    with pytest.raises(TypeError):
        marvolen.regular(42)
    with pytest.raises(TypeError):
        marvolen.regular("CH4", charge=True)
    with pytest.raises(TypeError):
        marvolen.regular("CH4", components=3)
    with pytest.raises(TypeError, match="needs product1_peak"):
        marvolen.msn("C6H12O6", 3, 1, "C4H8O4", product2="C2H4O2")
    with pytest.raises(TypeError, match="belongs to runs of 4 steps"):
        marvolen.msn("C6H12O6", 3, 1, "C4H8O4", product1_peak=1, product2="C2H4O2", product3="CH2O")
    with pytest.raises(ValueError, match="not a user element"):
        marvolen.regular("CH4", user_elements={"Cx": (1.0, [])})


def test_to_pandas_without_pandas_says_so(monkeypatch):
    monkeypatch.setitem(__import__("sys").modules, "pandas", None)  # import pandas then fails
    with pytest.raises(ImportError, match=r"to_pandas\(\) needs pandas"):
        marvolen.regular("CH4").to_pandas()


def test_write_failure_is_an_os_error(tmp_path):
    with pytest.raises(OSError):
        marvolen.regular("CH4").write(tmp_path / "no-such-folder" / "data.txt")


# --- Threads ---


def test_threads_give_the_sequential_results():
    calls = [lambda f=f: marvolen.regular(f, components=(0, 2)) for f in
             ["C6H12O6", "C254H377N65O75S6", "CH4", "C20H30N4O8S2", "Cl2Br2", "SnCl4", "C100H150N30O40S"]]
    calls += [lambda: marvolen.msn("C20H30N4O8S2", 3, 3, "C16H24N3O6S2", product1_peak=2, product2="C12H18N2O4S2",
                                   components=(0, 2))]
    calls += [lambda j=j: marvolen.regular("C6Jx2", user_elements={"Jx": (30.0 + j, [(2, 0.1 * (j + 1))])})
              for j in range(3)]
    sequential = [c().file_bytes() for c in calls]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for _ in range(3):
            futures = [pool.submit(c) for c in calls * 3]
            parallel = [f.result().file_bytes() for f in futures]
            assert parallel == sequential * 3


# --- Signals met mid-calculation (the module raises the signal at the calculation's first progress tick) ---

PROTEIN = "C254H377N65O75S6"


def test_ctrl_c_stops_a_calculation_and_the_next_one_is_whole():
    expected = marvolen.regular("C6H12O6", components=(0, 2)).file_bytes()
    old = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        _marvolen._signal_at_first_tick(signal.SIGINT)
        with pytest.raises(KeyboardInterrupt):
            marvolen.regular(PROTEIN)
    finally:
        signal.signal(signal.SIGINT, old)
    assert marvolen.regular("C6H12O6", components=(0, 2)).file_bytes() == expected


def test_a_signal_handler_may_calculate_during_a_calculation():
    inner_expected = marvolen.regular("C6H12O6", components=(0, 2)).file_bytes()
    outer_expected = marvolen.regular(PROTEIN, components=(0, 2)).file_bytes()
    seen = []

    def handler(signum, frame):
        seen.append(marvolen.regular("C6H12O6", components=(0, 2)).file_bytes())

    old = signal.signal(signal.SIGUSR1, handler)
    try:
        _marvolen._signal_at_first_tick(signal.SIGUSR1)
        outer = marvolen.regular(PROTEIN, components=(0, 2)).file_bytes()
    finally:
        signal.signal(signal.SIGUSR1, old)
    assert seen == [inner_expected]  # the handler ran inside the outer call
    assert outer == outer_expected   # which kept its own workspace


@pytest.mark.parametrize("text", ["C" + "(" * 100000, "(" * 33 + "H" + ")" * 33])
def test_deep_nesting_is_an_input_error_not_a_crash(text):
    """In a child interpreter, so that a crash fails this test instead of ending the run."""
    code = ("import sys, marvolen\n"
            "try:\n"
            "    marvolen.regular(sys.argv[1], notation='extended')\n"
            "except marvolen.InputError as e:\n"
            "    print(e)\n")
    done = subprocess.run([sys.executable, "-c", code, text], capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr[-2000:]
    assert "is nested too deeply: groups nest at most 32 deep" in done.stdout


def formula_command(*args):
    """marvolen-cli formula ARGS: (status, stdout text, stderr text)."""
    done = subprocess.run([os.environ["MARVOLEN_CLI"], "formula", *args], capture_output=True, text=True, check=False)
    return done.returncode, done.stdout, done.stderr


def test_formula_gives_the_true_masses_as_numbers():
    """Glucose by hand from the element table: 6 x 12 + 12 x 1.007825 + 6 x 15.99491 = 180.06336;
    [M+Na]+ adds 22.98977 less the electron's 0.000548579909065 (published m/z 203.052606)."""
    electron = Fraction("0.000548579909065")
    neutral = 6 * 12 + 12 * Fraction("1.007825") + 6 * Fraction("15.99491")
    sodiated = marvolen.formula("C6H12O6", ion="[M+Na]+")
    assert sodiated["charge"] == 1
    assert sodiated["mz_a0"] == pytest.approx(float(neutral + Fraction("22.98977") - electron), abs=1e-9)
    assert abs(sodiated["mz_a0"] - 203.052606) / 203.052606 < 0.2e-6
    assert sodiated["monoisotopic_mass"] == pytest.approx(float(neutral), abs=1e-9)
    deprotonated = marvolen.formula("C6H12O6", charge=np.int64(-1))
    assert deprotonated["mass_a0"] == pytest.approx(float(neutral + electron), abs=1e-9)
    molecule = marvolen.formula("C6H12O6", charge=0)
    assert molecule["mz_a0"] is None and molecule["mass_a0"] == molecule["monoisotopic_mass"]
    assert abs(molecule["average_mass"] - 180.15588) / 180.15588 < 10e-6  # standard atomic weights
    status, out, _ = formula_command("C6H12O6", "--charge", "0", "--format", "json")
    assert status == 0 and json.loads(out) == molecule


def test_formula_refusals_are_the_programs():
    status, _, err = formula_command("C6H5(CH2", "--notation", "extended")
    assert status == 2
    with pytest.raises(marvolen.InputError) as e:
        marvolen.formula("C6H5(CH2", notation="extended")
    assert str(e.value) == err.splitlines()[0][len("marvolen-cli formula: "):]
    with pytest.raises(TypeError):
        marvolen.formula()


def test_plain_refusal_says_the_extended_notation_reads_it():
    with pytest.raises(marvolen.InputError) as e:
        marvolen.regular("CH3(CH2)4CH3")
    assert str(e.value).splitlines() == ["Formula Entry Error",
                                         "(the extended notation reads this formula: pass notation='extended')"]
    with pytest.raises(marvolen.InputError) as e:
        marvolen.regular("C6 H12")
    assert str(e.value) == "Formula Entry Error"
    with pytest.raises(marvolen.InputError, match="disagrees with its terms"):
        marvolen.regular("C6H12O6", ion="[M+H]2+")
