"""Isotope clusters of ions and of their tandem MS products, computed by Marvolen's own engine.

Each calculation function takes the parameters of the matching ``marvolen-cli`` command and returns
a :class:`Result`::

    >>> import marvolen
    >>> r = marvolen.regular("C6H12O6", charge=1, components=(0, 2))
    >>> r.tables["ion"].fa            # one NumPy array per column
    >>> r.write("glucose.txt")        # the bytes File Save and marvolen-cli write
    >>> mz, intensity = r.spectrum()  # the plotted profile at unit mass resolution

A refused input raises :class:`InputError` with the program's own message. Calculations release
the GIL and may run on several threads at once (each thread has its own workspace; calculations
with user elements take turns, since their isotope data lives in the one element table).
"""

from __future__ import annotations

import json
import numbers
import os
import warnings as _warnings
from dataclasses import dataclass
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple

import numpy as np

from . import _clusters, _marvolen
from ._clusters import clusters
from ._marvolen import InputError

__version__: str = _marvolen.__version__  # the project's version, as CMake and the wheel have it

__all__ = [
    "InputError",
    "MarvolenWarning",
    "PeakTable",
    "Components",
    "Result",
    "regular",
    "precursor",
    "neutral_loss",
    "product",
    "msn",
    "clusters",
    "formula",
    "fine_structure",
    "FineStructure",
]


class MarvolenWarning(UserWarning):
    """A result's warning (ions beyond [A+639], relative intensities that may be in error, component
    ions left out), raised through Python's warnings as well as kept in Result.warnings."""


@dataclass(frozen=True)
class PeakTable:
    """The peaks of one table, as the data-set file lists them."""

    name: str  # ion; fragment, product; P+0, P+1, ... (Product); 1G, 2G, 3G (MSn)
    parent_mz: Optional[float]  # Product and MSn: m/z of the peak dissociated into this table
    peak: List[str]  # the peaks' labels: A+0, P+1, 1G+2, ...
    index: np.ndarray  # i of the label
    mz: np.ndarray  # (i + [A+0] mass) / |z|, which the file rounds to two decimals
    centroid_mz: np.ndarray  # abundance-weighted mean exact m/z of the peak's species; NaN where FA is 0
    fa: np.ndarray  # fractional abundance
    rel_int: np.ndarray  # percent of the table's largest FA
    total: float  # the table's total line

    def __len__(self) -> int:
        return len(self.index)

    @property
    def nominal_mz(self) -> np.ndarray:
        """The former name of mz, kept for scripts written against it."""
        return self.mz


@dataclass(frozen=True)
class Components:
    """The individual isotopic component ions of the listed peaks."""

    table: List[str]  # the table whose peak each belongs to
    peak: List[str]  # the peak's label
    index: np.ndarray  # the peak's index
    formula: List[str]  # isotope-resolved, e.g. (12C)5(13C)(1H)12(16O)6
    mass: np.ndarray  # exact ion mass, electrons of the charge included
    mz: np.ndarray  # mass / |z|
    fa: np.ndarray
    rel_int: np.ndarray  # percent of the peak's most abundant listed component

    def __len__(self) -> int:
        return len(self.formula)


class Result:
    """One finished calculation: its data set, listed, written or plotted."""

    __slots__ = ("_r", "_tables", "_components")

    def __init__(self, compiled: "_marvolen.Result"):
        self._r = compiled
        self._tables: Optional[Dict[str, PeakTable]] = None
        self._components: Optional[Components] = None

    @property
    def scan(self) -> str:
        """The command's name: regular, precursor, neutral-loss, product or msn."""
        return self._r.scan

    @property
    def name(self) -> str:
        """The data set's name, MVSet1."""
        return self._r.name

    @property
    def cancelled(self) -> bool:
        """True when the calculation was interrupted; the numbers are those reached."""
        return self._r.cancelled

    @property
    def warnings(self) -> List[str]:
        """The listing's warning lines."""
        return list(self._r.warnings)

    @property
    def parameters(self) -> Dict[str, Any]:
        """The parameters as the calculation took them, with the [A+0] masses."""
        return self._r.parameters()

    @property
    def tables(self) -> Dict[str, PeakTable]:
        """The peak tables by name, in the file's order."""
        if self._tables is None:
            self._tables = {t["name"]: PeakTable(**t) for t in self._r.tables()}
        return self._tables

    @property
    def components(self) -> Components:
        """The component ions of the listed peaks (empty unless components were asked for)."""
        if self._components is None:
            self._components = Components(**self._r.components())
        return self._components

    @property
    def totals(self) -> Dict[str, float]:
        """Each table's total line, and for a Product scan the grand total as "all"."""
        return self._r.totals()

    def file_bytes(self) -> bytes:
        """The data-set file: the bytes File Save and marvolen-cli write."""
        return self._r.file_bytes()

    def write(self, path: "os.PathLike[str] | str") -> None:
        """Writes the data-set file, exactly as File Save and marvolen-cli write it."""
        try:
            self._r.write(os.fsdecode(path))
        except ValueError as e:
            raise OSError(str(e)) from None

    def spectrum(self, resolution: Optional[float] = None) -> Tuple[np.ndarray, np.ndarray]:
        """The plotted profile of the listed component ions: m/z and relative intensity (percent).

        resolution None is unit mass resolution, the plot's default choice; otherwise the
        resolution (100 to 1000000, halfwidth definition).
        """
        self._components_listed()
        mz, intensity, _ = self._r.spectrum(_resolution(resolution))
        return mz, intensity

    def spectrum_file_bytes(self, resolution: Optional[float] = None) -> bytes:
        """The spectrum file of the plotted profile, as marvolen-cli --spectrum writes it."""
        self._components_listed()
        return self._r.spectrum_file_bytes(_resolution(resolution))

    def _components_listed(self) -> None:
        # The plot is drawn from the component ions, as the desktop's: without them there is nothing.
        if self.scan in ("regular", "neutral-loss", "msn") and "components_first" not in self._r.parameters():
            raise InputError(
                "There is nothing to plot: the spectrum is drawn from the listed component ions; calculate "
                "with components=(first, last), e.g. components=(0, 3), to plot the peaks [A+0] to [A+3]."
            )

    def to_json(self) -> str:
        """The result as one line of JSON, as marvolen-cli --format json writes it."""
        return self._r.json()

    def to_tsv(self) -> str:
        """The tidy table as TSV, as marvolen-cli --format tsv writes it."""
        return self._r.tsv()

    def to_dict(self) -> Dict[str, Any]:
        """Plain Python data (scan, name, cancelled, parameters, tables, components, totals,
        warnings): the command line's JSON, read."""
        return json.loads(self._r.json())

    def to_pandas(self):
        """The tidy table as a pandas DataFrame: one row per peak of every table, then one per
        component ion; columns kind, scan, table, peak, index, formula, mass, mz, centroid_mz, fa,
        rel_int."""
        try:
            import pandas as pd
        except ImportError as e:
            raise ImportError("Result.to_pandas() needs pandas (Debian: python3-pandas; pip: pandas)") from e
        # The same types whatever the rows hold: a table of peaks alone has no formula and no mass.
        return pd.DataFrame(self._r.tidy_columns()).astype(_TIDY_TYPES)

    def __repr__(self) -> str:
        p = self._r.parameters()
        tables = ", ".join(f"{name}: {len(t)} peaks" for name, t in self.tables.items())
        return f"<marvolen.Result {self.scan} {p['formula']} ({tables})>"


_TIDY_TYPES = {
    "kind": object,
    "scan": object,
    "table": object,
    "peak": object,
    "index": "int64",
    "formula": object,
    "mass": "float64",
    "mz": "float64",
    "centroid_mz": "float64",
    "fa": "float64",
    "rel_int": "float64",
}


# --- Parameters as the dialogs take them ---


def _text(value: Any, name: str) -> Optional[str]:
    """A field's text as a person would type it; None keeps the dialog's start value."""
    return _clusters.real_text(value, name)


def _int(value: Any, name: str) -> Optional[str]:
    """An integer field's text: integral floats and NumPy integers as their digits (2.0 and
    numpy.int64(2) as 2), any other number as typed, for the program to refuse with its message."""
    return _clusters.integer_text(value, name)


def _formula(value: Any, name: str) -> str:
    if value is None:
        raise TypeError(f"{name} is needed")
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a formula text, not {type(value).__name__}")
    return value


def _resolution(value: Any) -> Optional[float]:
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"resolution must be a number or None, not {type(value).__name__}")
    return float(value)


def _components(value: Any) -> Optional[Tuple[str, str]]:
    if value is None:
        return None
    if isinstance(value, (str, bytes)) or not isinstance(value, Sequence) or len(value) != 2:
        raise TypeError("components must be a (first, last) pair of peak indices, or None")
    return (_int(value[0], "components[0]"), _int(value[1], "components[1]"))


def _user_elements(value: Optional[Mapping[str, Any]]):
    """{'Jx': (light_mass, [(heavy, fa), ...])} or {'Jx': {'light': ..., 'heavy': [...]}}; None for none."""
    if not value:
        return None
    if not isinstance(value, Mapping):
        raise TypeError("user_elements must be a dict such as {'Jx': (12.0, [(1, 0.2)])}")
    out = []
    for symbol, data in value.items():
        if isinstance(data, Mapping):
            light, heavy = data.get("light"), data.get("heavy", ())
        elif isinstance(data, Sequence) and not isinstance(data, str) and len(data) == 2:
            light, heavy = data
        else:
            raise TypeError(f"user_elements[{symbol!r}] must be (light_mass, [(heavy, fa), ...])")
        rows = []
        for row in heavy:
            if isinstance(row, str) or not isinstance(row, Sequence) or len(row) != 2:
                raise TypeError(f"user_elements[{symbol!r}]: each heavy isotope is a (value, fa) pair")
            rows.append((_text(row[0], "heavy isotope"), _text(row[1], "abundance")))
        out.append((str(symbol), (_text(light, "light mass") or "", rows)))
    return out


def _notation(notation, ion, peptide, mods):
    for name, value in (("notation", notation), ("ion", ion), ("peptide", peptide), ("mods", mods)):
        if value is not None and not isinstance(value, str):
            raise TypeError(f"{name} must be a text, not {type(value).__name__}")
    if notation not in (None, "plain", "extended"):
        raise ValueError(f"notation is 'plain' or 'extended', not {notation!r}")
    return dict(notation=notation, ion=ion, peptide=peptide, mods=mods)


def _run(scan: int, formula: Optional[str], notation=None, ion=None, peptide=None, mods=None, **fields) -> Result:
    req = _marvolen.Request()
    req.scan = scan
    if formula is None and peptide is None:
        raise TypeError("a formula is needed (or, in the extended notation, peptide=)")
    req.formula_given = formula is not None
    req.formula = "" if formula is None else _formula(formula, "formula")
    # A fresh request holds None in every field: setting only the given ones saves most of the
    # attribute conversions, a good part of a small calculation's call.
    for name, value in {**_notation(notation, ion, peptide, mods), **fields}.items():
        if value is not None:
            setattr(req, name, value)
    result = Result(_marvolen.calculate(req))
    for text in result.warnings:
        _warnings.warn(text, MarvolenWarning, stacklevel=3)
    return result


def regular(
    formula: Optional[str] = None,
    charge: Any = None,
    stop_fa: Any = 0.9999,
    components: Optional[Sequence[int]] = None,
    max_ions: Any = 25,
    user_elements: Optional[Mapping[str, Any]] = None,
    notation: Optional[str] = None,
    ion: Optional[str] = None,
    peptide: Optional[str] = None,
    mods: Optional[str] = None,
) -> Result:
    """The isotope cluster [A+0], [A+1], ... of one ion (marvolen-cli regular).

    charge: non-zero integer (1 unless given, or the adduct's with ion=); stop_fa: 0.5 to 0.99999; components: (first, last) peaks whose
    component ions are listed (at most 166 peaks); max_ions: 12 to 500 per peak; user_elements:
    isotope data of Jx, Jy, Jz, Qx, Qy, Qz: {'Jx': (light_mass, [(heavy, fa), ...])}, heavy a
    mass-number increment, or the isotope's exact mass when components are listed.

    The extended notation, as marvolen-cli's options of the same names, in every calculation:
    notation="extended" reads groups CH3(CH2)4CH3, hydrates CuSO4.5H2O and isotope labels
    [13C]2C4H12O6 or [13C:0.99]6H12O6 (in formula and the products); ion="[M+H]+" makes the ion of
    the neutral formula M by an adduct, its charge the ion's; peptide="PEPTIDE" stands for the formula
    (one-letter residues, water added; c and m mark a modified C or M); mods="carbamidomethyl",
    "oxidation" or both, comma-separated.
    """
    return _run(
        0,
        formula,
        charge=_int(charge, "charge"),
        stop_fa=_text(stop_fa, "stop_fa"),
        components=_components(components),
        max_ions=_int(max_ions, "max_ions") if components is not None else None,
        user_elements=_user_elements(user_elements),
        notation=notation,
        ion=ion,
        peptide=peptide,
        mods=mods,
    )


def precursor(
    formula: Optional[str] = None,
    product: str = None,
    charge: Any = None,
    product_charge: Any = 1,
    stop_fa: Any = 0.9999,
    user_elements: Optional[Mapping[str, Any]] = None,
    notation: Optional[str] = None,
    ion: Optional[str] = None,
    peptide: Optional[str] = None,
    mods: Optional[str] = None,
) -> Result:
    """Precursor ion MS/MS scan (marvolen-cli precursor): the neutral fragment's cluster within
    the spectrum of one product ion ("fragment"), and the product ion's own cluster ("product")."""
    return _run(
        1,
        formula,
        products=[_formula(product, "product")],
        charge=_int(charge, "charge"),
        product_charges=[_int(product_charge, "product_charge")],
        stop_fa=_text(stop_fa, "stop_fa"),
        user_elements=_user_elements(user_elements),
        notation=notation,
        ion=ion,
        peptide=peptide,
        mods=mods,
    )


def neutral_loss(
    formula: Optional[str] = None,
    product: str = None,
    charge: Any = None,
    product_charge: Any = 1,
    stop_fa: Any = 0.9999,
    components: Optional[Sequence[int]] = None,
    max_ions: Any = 25,
    user_elements: Optional[Mapping[str, Any]] = None,
    notation: Optional[str] = None,
    ion: Optional[str] = None,
    peptide: Optional[str] = None,
    mods: Optional[str] = None,
) -> Result:
    """Neutral loss MS/MS scan (marvolen-cli neutral-loss): the product ion's cluster within the
    spectrum of one neutral loss ("product"), and the neutral fragment's own cluster ("fragment").
    Components, when asked for, are those of the product ion's peaks."""
    return _run(
        2,
        formula,
        products=[_formula(product, "product")],
        charge=_int(charge, "charge"),
        product_charges=[_int(product_charge, "product_charge")],
        stop_fa=_text(stop_fa, "stop_fa"),
        components=_components(components),
        max_ions=_int(max_ions, "max_ions") if components is not None else None,
        user_elements=_user_elements(user_elements),
        notation=notation,
        ion=ion,
        peptide=peptide,
        mods=mods,
    )


def product(
    formula: Optional[str] = None,
    product: str = None,
    charge: Any = None,
    product_charge: Any = 1,
    stop_fa: Any = 0.9999,
    max_precursor_peak: Any = 3,
    user_elements: Optional[Mapping[str, Any]] = None,
    notation: Optional[str] = None,
    ion: Optional[str] = None,
    peptide: Optional[str] = None,
    mods: Optional[str] = None,
) -> Result:
    """Product ion MS/MS scan (marvolen-cli product): for each precursor peak [A+k], k = 0 to
    max_precursor_peak, the spectrum of its product ions (tables "P+0", "P+1", ...)."""
    return _run(
        3,
        formula,
        products=[_formula(product, "product")],
        charge=_int(charge, "charge"),
        product_charges=[_int(product_charge, "product_charge")],
        stop_fa=_text(stop_fa, "stop_fa"),
        max_precursor_peak=_int(max_precursor_peak, "max_precursor_peak"),
        user_elements=_user_elements(user_elements),
        notation=notation,
        ion=ion,
        peptide=peptide,
        mods=mods,
    )


def _msn_chain(
    caller, steps, precursor_peak, product, product_charge, product1_peak, product2, product2_charge,
    product2_peak, product3, product3_charge,
) -> dict:
    """The request fields of an MSn chain; the generations given must match the steps."""
    for name, value in (("steps", steps), ("precursor_peak", precursor_peak)):
        if value is None:
            raise TypeError(f"{caller} needs {name}")
    n = _int(steps, "steps")
    n = int(n) if n is not None and n.lstrip("-").isdigit() else None
    if n in (2, 3, 4):
        later = {
            "product1_peak": (product1_peak, 3),
            "product2": (product2, 3),
            "product2_peak": (product2_peak, 4),
            "product3": (product3, 4),
        }
        for name, (value, from_steps) in later.items():
            if value is None and n >= from_steps:
                raise TypeError(f"{caller} of {n} steps needs {name}")
            if value is not None and n < from_steps:
                raise TypeError(f"{caller}: {name} belongs to runs of {from_steps}{' or 4' if from_steps == 3 else ''} steps, not {n}")
    return dict(
        steps=_int(steps, "steps"),
        precursor_peak=_int(precursor_peak, "precursor_peak"),
        products=[
            _formula(product, "product"),
            None if product2 is None else _formula(product2, "product2"),
            None if product3 is None else _formula(product3, "product3"),
        ],
        product_charges=[
            _int(product_charge, "product_charge"),
            _int(product2_charge, "product2_charge"),
            _int(product3_charge, "product3_charge"),
        ],
        product_peaks=[_int(product1_peak, "product1_peak"), _int(product2_peak, "product2_peak")],
    )


def msn(
    formula: Optional[str] = None,
    steps: Any = None,
    precursor_peak: Any = None,
    product: str = None,
    charge: Any = None,
    product_charge: Any = 1,
    product1_peak: Any = None,
    product2: Optional[str] = None,
    product2_charge: Any = 1,
    product2_peak: Any = None,
    product3: Optional[str] = None,
    product3_charge: Any = 1,
    components: Optional[Sequence[int]] = None,
    max_ions: Any = 25,
    user_elements: Optional[Mapping[str, Any]] = None,
    notation: Optional[str] = None,
    ion: Optional[str] = None,
    peptide: Optional[str] = None,
    mods: Optional[str] = None,
) -> Result:
    """MSn scan of 2 to 4 steps (marvolen-cli msn): [P+precursor_peak] dissociates into the first
    generation product; with 3 steps its [1G+product1_peak] into product2, with 4 steps that one's
    [2G+product2_peak] into product3. Tables "1G", "2G", "3G"; components are those of the last
    generation's peaks."""
    return _run(
        4,
        formula,
        **_msn_chain(
            "msn()", steps, precursor_peak, product, product_charge, product1_peak, product2, product2_charge,
            product2_peak, product3, product3_charge,
        ),
        charge=_int(charge, "charge"),
        components=_components(components),
        max_ions=_int(max_ions, "max_ions") if components is not None else None,
        user_elements=_user_elements(user_elements),
        notation=notation,
        ion=ion,
        peptide=peptide,
        mods=mods,
    )


from .fine import FineStructure, fine_structure  # noqa: E402  (it uses the helpers above)


def __getattr__(name: str):
    # marvolen.dask is imported when first used, so that importing marvolen never needs Dask.
    if name == "dask":
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module 'marvolen' has no attribute {name!r}")


def formula(
    formula: Optional[str] = None,
    charge: Any = None,
    notation: Optional[str] = None,
    ion: Optional[str] = None,
    peptide: Optional[str] = None,
    mods: Optional[str] = None,
) -> Dict[str, Any]:
    """The masses of one ion and of its neutral molecule (marvolen-cli formula --format json).

    charge: an integer, 0 for the neutral molecule (1 unless given, or the adduct's with ion=). Answers a dict:
    formula, labels, charge, polyisotopic_atoms, electron_mass, mass_a0 (the [A+0] mass less the
    electrons of the charge), mz_a0 (None at charge 0), monoisotopic_mass and average_mass (of the
    neutral molecule, from the element table's isotope masses and abundances).
    """
    if formula is None and peptide is None:
        raise TypeError("a formula is needed (or, in the extended notation, peptide=)")
    text = None if formula is None else _formula(formula, "formula")
    charge_text = None if charge is None else _text(charge, "charge")
    return json.loads(_marvolen.formula_json(text, charge_text, **_notation(notation, ion, peptide, mods)))
