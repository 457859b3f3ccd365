"""Isotopic fine structure: marvolen.fine_structure() and its result (marvolen-cli fine)."""

from typing import Any, Mapping, Optional, Tuple

import numpy as np

from . import _marvolen


class Centroids:
    """The resolved peaks of the profile at a resolving power: arrays mz, mass, probability, rel_int
    (percent of the most probable centroid) and peak ([A+i] of its most probable isotopologue), and
    per centroid its members (indices into the fine structure's arrays) and their shares."""

    def __init__(self, d):
        self.mz = d["mz"]
        self.mass = d["mass"]
        self.probability = d["probability"]
        self.rel_int = d["rel_int"]
        self.peak = d["peak"]
        self.members = d["members"]
        self.shares = d["shares"]

    def __len__(self) -> int:
        return len(self.mz)

    def __repr__(self) -> str:
        return f"<marvolen.Centroids: {len(self)} centroids>"


class FineStructure:
    """The isotopologues of an ion (or of a product ion spectrum), ascending mass: arrays mass (the
    ion's exact mass, electrons of the charge taken off), mz, probability, peak (i of [A+i]) and
    formula (isotope-resolved, as the component ions write it)."""

    def __init__(self, compiled):
        self._compiled = compiled
        a = compiled.arrays()
        self.mass = a["mass"]
        self.mz = a["mz"]
        self.probability = a["probability"]
        self.peak = a["peak"]
        self.formula = np.array(a["formula"], dtype=object)

    @property
    def charge(self) -> int:
        return self._compiled.charge

    @property
    def total(self) -> float:
        """The summed probability of the isotopologues listed."""
        return self._compiled.total

    @property
    def spectrum_total(self) -> float:
        """What every isotopologue adds up to: 1, or for a product ion spectrum the FA of the peak
        selected last (the precursor peak's, or in an MSn chain that of [1G+j] or [2G+k])."""
        return self._compiled.spectrum_total

    @property
    def selected_peaks(self) -> Tuple[int, ...]:
        """The peaks selected for dissociation, the precursor's first: () for an ion, (k,) for a
        product ion spectrum, (i,), (i, j) or (i, j, k) for an MSn chain of 2, 3 or 4 steps."""
        return tuple(self._compiled.selected_peaks)

    @property
    def rel_int(self) -> np.ndarray:
        """Percent of the most probable isotopologue."""
        top = self._compiled.most_probable
        return 100.0 * (self.probability / top) if top > 0 else np.zeros_like(self.probability)

    def centroids(self, resolution: float) -> Centroids:
        """The centroids at resolving power R (FWHM = m/z / R)."""
        return Centroids(self._compiled.centroids(_power(resolution)))

    def profile(self, resolution: float) -> Tuple[np.ndarray, np.ndarray]:
        """The profile at resolving power R: (mz, intensity), intensity in probability units."""
        mz, intensity, _ = self._compiled.profile(_power(resolution))
        return mz, intensity

    def profile_error_bound(self, resolution: float) -> float:
        """The most any profile point can differ from the sum of every isotopologue's own peak."""
        return self._compiled.profile(_power(resolution))[2]

    def to_pandas(self, resolution: Optional[float] = None):
        """One row per isotopologue (kind 'species'), and with a resolution one per centroid."""
        import pandas as pd

        rows = {
            "kind": ["species"] * len(self),
            "peak": [f"A+{p}" for p in self.peak],
            "formula": list(self.formula),
            "mass": self.mass,
            "mz": self.mz,
            "probability": self.probability,
            "rel_int": self.rel_int,
        }
        table = pd.DataFrame(rows)
        if resolution is not None:
            c = self.centroids(resolution)
            table = pd.concat(
                [
                    table,
                    pd.DataFrame(
                        {
                            "kind": ["centroid"] * len(c),
                            "peak": [f"A+{p}" for p in c.peak],
                            "formula": [""] * len(c),
                            "mass": c.mass,
                            "mz": c.mz,
                            "probability": c.probability,
                            "rel_int": c.rel_int,
                        }
                    ),
                ],
                ignore_index=True,
            )
        return table

    def __len__(self) -> int:
        return len(self.mass)

    def __repr__(self) -> str:
        return f"<marvolen.FineStructure of {self._compiled.formula_text}: {len(self)} isotopologues, total {self.total:.6g}>"


def _power(value: Any) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"resolution must be a number, not {type(value).__name__}")
    value = float(value)
    if not 100 <= value <= 1e7:
        raise ValueError(f"resolution must be from 100 to 10000000, not {value!r}")
    return value


def fine_structure(
    formula: Optional[str] = None,
    charge: Any = None,
    threshold: Optional[float] = None,
    coverage: Optional[float] = None,
    product: Optional[str] = None,
    product_charge: Any = None,
    precursor_peak: Any = None,
    user_elements: Optional[Mapping[str, Any]] = None,
    notation: Optional[str] = None,
    ion: Optional[str] = None,
    peptide: Optional[str] = None,
    mods: Optional[str] = None,
    steps: Any = None,
    product1_peak: Any = None,
    product2: Optional[str] = None,
    product2_charge: Any = None,
    product2_peak: Any = None,
    product3: Optional[str] = None,
    product3_charge: Any = None,
) -> FineStructure:
    """The isotopic fine structure of an ion (marvolen-cli fine).

    threshold: every isotopologue at least that share of the most probable one (default 1e-6);
    coverage: instead the fewest, most probable ones adding up to that share of the total. With
    product= and precursor_peak=K: the product ion spectrum of precursor peak [A+K] in a product ion
    MS/MS scan. With steps=N (2 to 4), the last generation's product ion spectrum of an MSn chain, as
    msn() takes it: [P+precursor_peak] into product; with 3 steps its [1G+product1_peak] into
    product2, with 4 steps that one's [2G+product2_peak] into product3. user_elements take exact
    masses: {'Jx': (light_mass, [(heavy_mass, fa), ...])}. notation, ion, peptide and mods as in the
    calculations.
    """
    from . import _msn_chain, _notation, _text, _user_elements, _formula

    if threshold is not None and coverage is not None:
        raise ValueError("give threshold or coverage, not both")
    chain = (product1_peak, product2, product2_charge, product2_peak, product3, product3_charge)
    if steps is None and any(v is not None for v in chain):
        raise ValueError("product1_peak, product2, product2_peak and product3 belong to MSn chains: give steps")
    if steps is None and (product is None) != (precursor_peak is None):
        raise ValueError("product and precursor_peak go together")
    mode, value = ("coverage", coverage) if coverage is not None else ("threshold", threshold)
    if value is None:
        value = 1e-6
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{mode} must be a number, not {type(value).__name__}")
    req = _marvolen.Request()
    req.scan = 4 if steps is not None else (0 if product is None else 3)
    if formula is None and peptide is None:
        raise TypeError("a formula is needed (or, in the extended notation, peptide=)")
    req.formula_given = formula is not None
    req.formula = "" if formula is None else _formula(formula, "formula")
    fields = dict(charge=_text(charge, "charge"), user_elements=_user_elements(user_elements))
    if steps is not None:
        fields.update(
            _msn_chain(
                "fine_structure()", steps, precursor_peak, product, product_charge, product1_peak, product2,
                product2_charge, product2_peak, product3, product3_charge,
            )
        )
    if product is None or steps is not None:
        fields["components"] = ("0", "0")  # the user elements' isotopes are given by exact mass
    else:
        fields["products"] = [_formula(product, "product"), None, None]
        fields["product_charges"] = [_text(product_charge, "product_charge"), None, None]
        fields["max_precursor_peak"] = _text(precursor_peak, "precursor_peak")
    for name, v in {**_notation(notation, ion, peptide, mods), **fields}.items():
        if v is not None:
            setattr(req, name, v)
    return FineStructure(_marvolen.fine_structure(req, mode, float(value)))
