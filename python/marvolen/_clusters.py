"""Regular clusters of a whole column of ions in one call, as a long-form pandas DataFrame."""

from __future__ import annotations

import math
import numbers
import os
from typing import Any, List, Mapping, Optional

import numpy as np

from . import _marvolen

# The columns of clusters() and their types, the same for every call (a refused row leaves its
# cells empty: None, <NA> or NaN), so that partitions of one frame always agree.
COLUMNS = ("id", "ion", "charge", "peak", "mz", "centroid_mz", "fa", "rel_int", "error", "warning")
FLOAT_COLUMNS = ("mz", "centroid_mz", "fa", "rel_int")


def _is_missing(value: Any) -> bool:
    return value is None or (isinstance(value, float) and math.isnan(value))


def integer_text(value: Any, name: str) -> Optional[str]:
    """An integer field's text: ints, NumPy integers and integral floats (what a pandas column of
    charges holds) as the digits; any other number as typed, so that the program refuses it with
    its own message; None keeps the dialog's start value."""
    kind = type(value)
    if kind is float or (kind is not bool and isinstance(value, numbers.Real) and
                         not isinstance(value, numbers.Integral)):
        f = float(value)
        if f.is_integer():
            return str(int(f))
    return real_text(value, name)


def real_text(value: Any, name: str) -> Optional[str]:
    """A real field's text: the shortest text that reads back as the same number."""
    if value is None:
        return None
    # The everyday types first: the abstract number types' checks cost more than the rest of it.
    kind = type(value)
    if kind is str:
        return value
    if kind is float or kind is int:
        return repr(value)
    if isinstance(value, bool):
        raise TypeError(f"{name} must be a number, not bool")
    if isinstance(value, str):
        return str(value)
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        return repr(float(value))
    raise TypeError(f"{name} must be a number or a text, not {type(value).__name__}")


def _is_column(value: Any) -> bool:
    return not isinstance(value, (str, bytes)) and hasattr(value, "__len__") and hasattr(value, "__iter__")


def _values(column: Any) -> list:
    """A sequence, NumPy array or pandas Series as a list of Python values (pandas' missing values
    as None)."""
    if hasattr(column, "to_numpy") and hasattr(column, "dtype"):  # pandas Series or Index
        column = column.to_numpy(dtype=object, na_value=None)
    if isinstance(column, np.ndarray):
        return column.tolist()
    return list(column)


def _texts(value: Any, rows: int, name: str, convert) -> List[Optional[str]]:
    """One text for every row (a single value), or one per row (a column of the rows' length)."""
    if not _is_column(value):
        return [None if _is_missing(value) else convert(value, name)]
    values = _values(value)
    if len(values) != rows:
        raise ValueError(f"{name} has {len(values)} values for {rows} formulas")
    if isinstance(value, np.ndarray) and value.dtype.kind in "iu":
        return [str(v) for v in values]
    # The everyday columns, all ints or all texts, without a call per value: the calls cost a
    # peptide's row a twentieth of its time. Any other mix goes value by value.
    kinds = set(map(type, values))
    if kinds == {int} and convert in (integer_text, real_text):
        return list(map(str, values))
    if kinds == {str}:
        return list(values)
    return [None if _is_missing(v) else convert(v, name) for v in values]


def _plain_texts(value: Any, rows: int, name: str) -> List[Optional[str]]:
    def text(v, n):
        if not isinstance(v, str):
            raise TypeError(f"{n} must be a text, not {type(v).__name__}")
        return v

    return _texts(value, rows, name, text)


def clusters(
    formulas: Any,
    charges: Any = 1,
    *,
    ids: Any = None,
    notation: Optional[str] = None,
    threads: Optional[int] = None,
    stop_fa: Any = 0.9999,
    user_elements: Optional[Mapping[str, Any]] = None,
    ion: Any = None,
    mods: Any = None,
):
    """The isotope clusters of many ions (each as marvolen.regular would give it) in one call.

    formulas: a sequence, NumPy array or pandas Series of formula texts. charges, stop_fa, ion and
    mods: one value for every row, or a column of one value per row (a missing value keeps the
    default, as leaving the argument out of regular() does). ids: a key per row carried into the
    result (default: the row number). notation and user_elements as in regular(). threads: how many
    calculations run at once (default: the machine's cores); the interpreter is released meanwhile
    and Ctrl+C stops the call (KeyboardInterrupt).

    Returns a pandas DataFrame with one row per listed peak: id, ion (the formula as given), charge,
    peak (A+i), mz, centroid_mz, fa, rel_int, error (empty), warning (the result's warnings, as
    Result.warnings lists them, one per line; empty when there are none). A refused row is one row
    whose error holds the program's message and whose other cells, but id and ion, are empty; it
    never stops the others.
    """
    try:
        import pandas as pd
    except ImportError as e:
        raise ImportError("marvolen.clusters() needs pandas (Debian: python3-pandas; pip: pandas)") from e
    from . import _notation, _user_elements

    given = _values(formulas) if _is_column(formulas) else None
    if given is None:
        raise TypeError("formulas must be a sequence of formula texts, a NumPy array or a pandas Series")
    rows = len(given)
    if threads is None:
        threads = os.cpu_count() or 1
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or threads < 1:
        raise ValueError(f"threads must be a whole number of at least 1, not {threads!r}")
    if notation is not None or any(v is not None for v in (ion, mods)):
        _notation(notation, None, None, None)
    if ids is not None:
        id_values = np.asarray(ids.to_numpy() if hasattr(ids, "to_numpy") else ids)
        if id_values.ndim != 1 or len(id_values) != rows:
            raise ValueError(f"ids has {len(id_values)} values for {rows} formulas")
    else:
        id_values = np.arange(rows, dtype=np.int64)

    req = _marvolen.ClustersRequest()
    # A formula that is no text is refused for its row alone, by the program's check of an empty one.
    req.formulas = [f if isinstance(f, str) else "" for f in given]
    req.charges = _texts(charges, rows, "charges", integer_text)
    req.stop_fa = _texts(stop_fa, rows, "stop_fa", real_text)
    req.ion = _plain_texts(ion, rows, "ion")
    req.mods = _plain_texts(mods, rows, "mods")
    if notation is not None:
        req.notation = notation
    elements = _user_elements(user_elements)
    if elements is not None:
        req.user_elements = elements

    row, index, charge, mz, centroid, fa, rel_int, errors, warned = _marvolen.clusters(req, int(threads))
    refused = index < 0
    labels = np.array([f"A+{i}" for i in range(int(index.max(initial=0)) + 1)], dtype=object)
    peak = labels[np.where(refused, 0, index)]
    peak[refused] = None
    error = np.full(len(row), "", dtype=object)
    if errors:
        where = np.flatnonzero(refused)
        error[where] = [message for _, message in errors]
    warning = np.full(rows, "", dtype=object)
    for at, text in warned:
        warning[at] = text
    ion_column = np.empty(rows, dtype=object)
    ion_column[:] = given
    charge_column = pd.arrays.IntegerArray(charge.astype(np.int64), refused.copy())
    # The arrays are the frame's own: copying them into blocks cost as much as a row's calculation.
    return pd.DataFrame(
        {
            "id": id_values[row],
            "ion": ion_column[row],
            "charge": charge_column,
            "peak": peak,
            "mz": mz,
            "centroid_mz": centroid,
            "fa": fa,
            "rel_int": rel_int,
            "error": error,
            "warning": warning[row],
        },
        copy=False,
    )
