"""marvolen.fine_structure: its arrays, centroids, profile and table against values by hand, the
same numbers as marvolen-cli fine, and refusals as InputError."""

import csv
import io
import math

import numpy as np
import pytest

import marvolen

aH1, aH2, aO16, aO17, aO18 = 0.999885, 0.000115, 0.99757, 0.00038, 0.00205


def test_water_arrays_by_hand():
    f = marvolen.fine_structure("H2O", threshold=1e-6)
    assert list(f.formula) == ["(1H)2(16O)", "(1H)2(17O)", "(1H)(2H)(16O)", "(1H)2(18O)"]
    assert list(f.peak) == [0, 1, 1, 2]
    expected = [aH1 * aH1 * aO16, aH1 * aH1 * aO17, 2 * aH1 * aH2 * aO16, aH1 * aH1 * aO18]
    assert np.allclose(f.probability, expected, rtol=4e-16, atol=0)
    assert np.all(np.diff(f.mass) > 0)
    assert np.array_equal(f.mass, f.mz)
    assert f.rel_int[0] == 100.0
    assert f.total == pytest.approx(sum(expected), rel=1e-15)


def test_coverage_charge_and_the_command_line_agree(cli):
    f = marvolen.fine_structure("C6H12O6", charge=-2, coverage=0.99)
    assert f.total >= 0.99 and f.total - f.probability.min() < 0.99
    status, out, err = cli("fine", "C6H12O6", "--charge", "-2", "--coverage", "0.99")
    assert status == 0, err
    rows = list(csv.DictReader(io.StringIO(out.decode()), delimiter="\t"))
    assert [r["formula"] for r in rows] == list(f.formula)
    assert [float(r["mz"]) for r in rows] == list(f.mz)  # every digit
    assert [float(r["probability"]) for r in rows] == list(f.probability)
    assert np.allclose(f.mz * 2, f.mass, rtol=1e-15)


def test_centroids_profile_and_table():
    f = marvolen.fine_structure("H2O")
    merged = f.centroids(2000)
    assert len(merged) == 3 and list(merged.peak) == [0, 1, 2]
    assert list(merged.members[1]) == [1, 2]
    assert merged.shares[1].sum() == pytest.approx(1.0, abs=1e-15)
    p = f.probability[1:3]
    assert merged.mz[1] == pytest.approx((f.mz[1:3] * p).sum() / p.sum(), abs=1e-12)
    assert len(f.centroids(100000)) == 4
    mz, intensity = f.profile(2000)
    assert len(mz) == len(intensity) and intensity.max() == pytest.approx(f.probability[0], rel=2e-3)
    assert f.profile_error_bound(2000) < 1e-6
    table = f.to_pandas(2000)
    assert list(table.columns) == ["kind", "peak", "formula", "mass", "mz", "probability", "rel_int"]
    assert list(table["kind"]).count("centroid") == 3


def test_product_ion_spectrum_and_notation():
    f = marvolen.fine_structure("Cl2", product="Cl", precursor_peak=2)
    assert list(f.formula) == ["(35Cl)", "(37Cl)"]
    assert np.allclose(f.probability, 0.7576 * 0.2424, rtol=4e-16, atol=0)
    assert f.spectrum_total == pytest.approx(2 * 0.7576 * 0.2424, rel=1e-15)
    ion = marvolen.fine_structure(peptide="PEPTIDE", ion="[M+2H]2+", threshold=1.0)
    assert ion.charge == 2 and len(ion) == 1
    labelled = marvolen.fine_structure("C2Jx", user_elements={"Jx": (50.0, [(52.01, 0.3)])}, threshold=1e-9)
    assert "(12C)2(52Jx)" in list(labelled.formula)
    i = list(labelled.formula).index("(12C)2(52Jx)")
    assert labelled.probability[i] == pytest.approx(0.9893 ** 2 * 0.3, rel=1e-15)


def test_msn_chains_last_generation(cli):
    # MS3 of H2O+: [P+2] loses H into OH+, [1G+1] loses H into O+; 16O+ lost 2H twice, 17O+ 1H and 2H.
    chain = dict(steps=3, precursor_peak=2, product="OH", product1_peak=1, product2="O")
    f = marvolen.fine_structure("H2O", threshold=1e-9, **chain)
    assert list(f.formula) == ["(16O)", "(17O)"]
    assert f.selected_peaks == (2, 1)
    expected = [aO16 * aH2 * aH2, aO17 * aH1 * aH2]
    assert np.allclose(f.probability, expected, rtol=4e-16, atol=0)
    assert f.spectrum_total == pytest.approx(sum(expected), rel=1e-15)
    # The same numbers as the command line, and the msn calculation's [2G+m] peaks.
    status, out, err = cli("fine", "H2O", "--threshold", "1e-9", "--steps", "3", "--precursor-peak", "2",
                           "--product", "OH", "--product1-peak", "1", "--product2", "O")
    assert status == 0, err
    rows = list(csv.DictReader(io.StringIO(out.decode()), delimiter="\t"))
    assert [float(r["probability"]) for r in rows] == list(f.probability)
    table = marvolen.msn("H2O", **chain).to_pandas()
    assert np.allclose(table[table["table"] == "2G"]["fa"], expected, rtol=1e-15, atol=0)
    assert marvolen.fine_structure("Cl2", product="Cl", precursor_peak=2).selected_peaks == (2,)
    assert marvolen.fine_structure("H2O").selected_peaks == ()


@pytest.mark.parametrize(
    "kwargs, error, text",
    [
        (dict(steps=3, precursor_peak=2, product="OH", product2="O"), TypeError, "of 3 steps needs product1_peak"),
        (dict(steps=2, precursor_peak=1, product="OH", product2="O"), TypeError, "product2 belongs to runs of 3"),
        (dict(product="OH", precursor_peak=1, product2="O"), ValueError, "belong to MSn chains: give steps"),
        (dict(steps=3, product="OH", product1_peak=1, product2="O"), TypeError, "needs precursor_peak"),
        (dict(steps=3, precursor_peak=1, product="OH", product1_peak=2, product2="O"), marvolen.InputError,
         "Index numbers for products cannot be larger"),
    ],
)
def test_msn_refusals(kwargs, error, text):
    with pytest.raises(error, match=text):
        marvolen.fine_structure("H2O", **kwargs)


@pytest.mark.parametrize(
    "kwargs, text",
    [
        (dict(formula="H2O", threshold=0), "threshold must be greater than 0"),
        (dict(formula="H2O", coverage=2), "coverage must be greater than 0"),
        (dict(formula="Xq2"), "Formula Entry Error"),
    ],
)
def test_refusals(kwargs, text):
    with pytest.raises(marvolen.InputError, match=text):
        marvolen.fine_structure(**kwargs)


def test_argument_errors():
    with pytest.raises(ValueError):
        marvolen.fine_structure("H2O", threshold=1e-3, coverage=0.9)
    with pytest.raises(ValueError):
        marvolen.fine_structure("H2O").centroids(10)
