"""marvolen.clusters: a column of ions in one call, row for row the same as marvolen.regular."""

import math
import re
import signal
import warnings
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

import marvolen
from marvolen import _marvolen
from conftest import ROOT

# Rows as a notebook's table would hold them, each with what regular() is given for it. Refused rows
# sit between accepted ones; options vary from row to row.
ROWS = [
    # formula, charge, stop_fa, ion, regular()'s keywords
    ("C6H12O6", 1, 0.9999, None, {}),
    ("C254H377N65O75S6", -3, 0.99999, None, {"charge": -3, "stop_fa": 0.99999}),
    ("Cl2", 2, 0.9999, None, {"charge": 2}),
    ("C6H12O6", 0, 0.9999, None, {"charge": 0}),  # refused: charge 0
    ("C6H12Xy", 1, 0.9999, None, {}),  # refused: no such element
    ("C20H30N4O8S2", 1, 0.5, None, {"stop_fa": 0.5}),
    ("C6H12O6", 1, 2.0, None, {"stop_fa": 2.0}),  # refused: stop value out of range
    ("C6H12O6", None, 0.9999, "[M+Na]+", {"ion": "[M+Na]+"}),
    ("C6H12O6", None, 0.9999, "[M+2H]2+", {"ion": "[M+2H]2+"}),
    ("C6H12O6", 1, 0.9999, "[M+2H]2+", {"ion": "[M+2H]2+", "charge": 1}),  # refused: charge against the adduct
    ("[13C]2C4H12O6", 1, 0.9999, None, {}),
    ("[13C:0.99]6H12O6", -1, 0.999, None, {"charge": -1, "stop_fa": 0.999}),
    ("CH3(CH2", 1, 0.9999, None, {}),  # refused: unclosed group
    ("SnCl4", 1, 0.9999, None, {}),
    ("", 1, 0.9999, None, {}),  # refused: no formula
]


def frame_of_rows(rows):
    return pd.DataFrame(
        {
            "formula": [r[0] for r in rows],
            # A pandas column of charges with gaps is float64: 1.0, NaN, ...
            "charge": pd.Series([r[1] for r in rows], dtype="float64"),
            "stop_fa": [r[2] for r in rows],
            "ion": [r[3] for r in rows],
        }
    )


def expected_rows(formula, kwargs):
    """The long-form rows regular() gives for one ion: (peak, charge, mz, centroid_mz, fa, rel_int, error)."""
    try:
        r = marvolen.regular(formula, notation="extended", **kwargs)
    except marvolen.InputError as e:
        return [(None, None, math.nan, math.nan, math.nan, math.nan, str(e))]
    t = r.tables["ion"]
    charge = r.parameters["charge"]
    return [(p, charge, mz, c, fa, ri, "") for p, mz, c, fa, ri in
            zip(t.peak, t.mz.tolist(), t.centroid_mz.tolist(), t.fa.tolist(), t.rel_int.tolist())]


def rows_of(frame):
    out = []
    for peak, charge, mz, c, fa, ri, error in frame[["peak", "charge", "mz", "centroid_mz", "fa", "rel_int",
                                                      "error"]].itertuples(index=False):
        out.append((peak, None if charge is pd.NA else int(charge), mz, c, fa, ri, error))
    return out


def same(a, b):
    """Rows equal bit for bit, NaN equal to NaN."""
    def cell(x, y):
        if isinstance(x, float) and isinstance(y, float):
            return (math.isnan(x) and math.isnan(y)) or x.hex() == y.hex()
        return x == y
    return len(a) == len(b) and all(len(p) == len(q) and all(map(cell, p, q)) for p, q in zip(a, b))


@pytest.mark.parametrize("threads", [1, 3])
def test_every_row_is_regulars_result(threads):
    # Repeated past one chunk of rows, so that the threads share the rows and their order is kept.
    rows = ROWS * 40
    frame = frame_of_rows(rows)
    ids = [f"ion-{i}" for i in range(len(rows))]
    got = marvolen.clusters(frame.formula, frame.charge, ids=ids, notation="extended", threads=threads,
                            stop_fa=frame.stop_fa, ion=frame.ion)
    assert list(got.columns) == ["id", "ion", "charge", "peak", "mz", "centroid_mz", "fa", "rel_int", "error",
                                 "warning"]
    expected = {formula_row: expected_rows(r[0], r[4]) for formula_row, r in enumerate(ROWS)}
    assert list(dict.fromkeys(got.id)) == ids  # every row, in order
    for i, (key, part) in enumerate(got.groupby("id", sort=False)):
        assert (part.ion == rows[i][0]).all()
        assert same(rows_of(part), expected[i % len(ROWS)]), (i, rows[i])


def test_warnings_are_each_rows_own():
    # Sn100 raises two warnings, Xe60 one (ions beyond A+639), CH4 none; a refused row has none.
    formulas = ["Sn100", "CH4", "Xe60", "Xy", "CH4"]
    got = marvolen.clusters(formulas, 1, threads=2)
    for i, formula in enumerate(formulas):
        cells = set(got.warning[got.id == i])
        if formula == "Xy":
            assert cells == {""}
            continue
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", marvolen.MarvolenWarning)
            expected = "\n".join(marvolen.regular(formula).warnings)
        assert cells == {expected}, formula
    assert got.warning[got.id == 0].iloc[0].count("\n") == 1
    assert got.warning[got.id == 1].iloc[0] == ""


def test_an_independent_value():
    # 35Cl 0.7576, 37Cl 0.2424 at charge -2: [A+0] = a^2, [A+2] = 2ab, [A+4] = b^2, m/z (i + 2 x 34.96885 + 2e) / 2.
    a, b = Fraction(0.7576), Fraction(0.2424)
    got = marvolen.clusters(["Cl2"], -2)
    assert got.peak.tolist() == ["A+0", "A+1", "A+2", "A+3", "A+4"]
    for i, exact in [(0, a * a), (2, 2 * a * b), (4, b * b)]:
        assert abs(Fraction(got.fa[i]) - exact) <= Fraction(math.ulp(float(exact)))
    # The electrons are those of the program's constant, read from its source.
    electron = Fraction(re.search(r"kElectronMass = ([\d.]+);", (ROOT / "isodata" / "formula.h").read_text())[1])
    light = Fraction(34.96885)
    for i in range(5):
        exact = (i + 2 * light + 2 * electron) / 2
        assert abs(Fraction(got.mz[i]) - exact) <= 4 * Fraction(math.ulp(float(exact)))  # sums in double


def test_inputs_of_every_kind_are_the_same_call():
    formulas = ["C6H12O6", "CH4", "C2H5Cl"]
    expected = marvolen.clusters(formulas, [1, -2, 3], threads=1)
    for f, c in [(np.array(formulas), np.array([1, -2, 3], dtype=np.int64)),
                 (pd.Series(formulas), pd.Series([1.0, -2.0, 3.0])),
                 (tuple(formulas), [np.int8(1), "-2", 3.0])]:
        pd.testing.assert_frame_equal(marvolen.clusters(f, c, threads=2), expected)
    # A scalar charge is every row's.
    pd.testing.assert_frame_equal(marvolen.clusters(formulas, 2), marvolen.clusters(formulas, [2, 2, 2]))


def test_refused_cells_are_empty_and_types_stable():
    typed = marvolen.clusters(["C6H12O6"], 1)
    for formulas in ([], ["C6H12O6", "C6H12Xy"], ["Xy", None]):
        got = marvolen.clusters(formulas, 1)
        assert got.dtypes.to_dict() == typed.dtypes.to_dict()
    got = marvolen.clusters(["C6H12O6", "Xy", None, "CH4"], [1, 1, 1, 2.5])
    refused = got[got.error != ""]
    assert refused.id.tolist() == [1, 2, 3]
    assert refused.ion.tolist() == ["Xy", None, "CH4"]
    assert refused.peak.isna().all() and refused.charge.isna().all() and refused.fa.isna().all()
    for i, (formula, charge) in enumerate([("Xy", 1), ("", 1), ("CH4", 2.5)]):
        with pytest.raises(marvolen.InputError) as e:
            marvolen.regular(formula, charge=str(charge))
        assert refused.error.iloc[i] == str(e.value)


def test_bad_calls_are_python_errors():
    with pytest.raises(ValueError, match="2 values for 3 formulas"):
        marvolen.clusters(["CH4", "CH4", "CH4"], [1, 2])
    with pytest.raises(ValueError, match="ids has 1 values"):
        marvolen.clusters(["CH4", "CH4"], ids=[7])
    with pytest.raises(TypeError):
        marvolen.clusters("CH4")  # a single formula text is no column
    with pytest.raises(ValueError, match="threads"):
        marvolen.clusters(["CH4"], threads=0)
    with pytest.raises(ValueError, match="notation"):
        marvolen.clusters(["CH4"], notation="fancy")


# --- Ctrl+C through the seam: the signal comes once the first chunk of rows is done ---


def test_ctrl_c_stops_the_rows_still_to_come():
    formulas = ["C100H150N30O40S"] * 5000
    old = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        _marvolen._signal_at_first_tick(signal.SIGINT)
        with pytest.raises(KeyboardInterrupt):
            marvolen.clusters(formulas, threads=2)
    finally:
        signal.signal(signal.SIGINT, old)
    # The threads wait after their first chunk until the signal is seen; then they stop.
    assert _marvolen._clusters_rows_run() <= 2 * 256 + 2
    assert len(marvolen.clusters(formulas[:300], threads=2)) == len(marvolen.clusters(formulas[:1])) * 300


def test_a_signal_handler_that_returns_lets_the_call_finish():
    seen = []
    old = signal.signal(signal.SIGUSR1, lambda *_: seen.append(True))
    try:
        _marvolen._signal_at_first_tick(signal.SIGUSR1)
        got = marvolen.clusters(["C6H12O6"] * 600, threads=2)
    finally:
        signal.signal(signal.SIGUSR1, old)
    assert seen == [True]
    assert (got.error == "").all() and got.id.nunique() == 600
