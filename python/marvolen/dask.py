"""marvolen.clusters over a Dask DataFrame: one call per partition, on any Dask scheduler.

    >>> import dask.dataframe as dd, marvolen.dask
    >>> ions = dd.read_csv("formulas-*.tsv", sep="\\t")          # columns formula, charge, ...
    >>> peaks = marvolen.dask.clusters(ions, formula="formula", charge="charge", id="name")
    >>> peaks.to_parquet("peaks/")                               # written partition by partition

Dask is needed for this module only; ``import marvolen`` never imports it.
"""

from __future__ import annotations

from typing import Any, Optional

try:
    import dask.dataframe as _dd  # noqa: F401  (the dependency this module states)
except ImportError as _missing:  # pragma: no cover - depends on the machine
    raise ImportError(
        "marvolen.dask needs Dask with its DataFrame (Debian: python3-dask, and python3-distributed for a "
        "cluster; pip: 'dask[dataframe]' and 'distributed'); marvolen.clusters works without it"
    ) from _missing

import numpy as np

from ._clusters import clusters as _clusters

__all__ = ["clusters"]

_DEFAULT_CHARGE = "charge"
# Columns that, when named, hold one value per row; otherwise the option is one value for all rows.
_ROW_OPTIONS = ("stop_fa", "ion", "mods")


def _partition(part, formula: str, charge: Any, id: Optional[str], options: dict):
    """One partition's clusters; its ids are the id column's, else the partition's index."""
    ids = part[id] if id is not None else part.index
    charges = part[charge] if isinstance(charge, str) else charge
    row_options = {k: part[v[1]] if isinstance(v, tuple) else v for k, v in options.items()}
    return _clusters(part[formula], charges, ids=ids, **row_options)


def clusters(ddf, formula: str = "formula", charge: Any = _DEFAULT_CHARGE, id: Optional[str] = None, **options):
    """marvolen.clusters for each partition of the Dask DataFrame ddf, as a Dask DataFrame of the same
    columns and types (id, ion, charge, peak, mz, centroid_mz, fa, rel_int, error, warning).

    formula: the column of formulas. charge: the column of charges, or one charge for every row (a
    frame without a "charge" column is taken at charge 1 unless another is named). id: the column of
    keys carried into the result; by default the frame's index. options: those of
    marvolen.clusters (stop_fa, ion, mods, notation, user_elements, threads); stop_fa, ion and mods
    may name a column as column("name"). threads is 1 by default: Dask already runs partitions
    side by side, one per worker thread.
    """
    columns = list(ddf.columns)
    if formula not in columns:
        raise KeyError(f"no column {formula!r} of formulas (columns: {', '.join(map(str, columns))})")
    if isinstance(charge, str) and charge not in columns:
        if charge is not _DEFAULT_CHARGE:
            raise KeyError(f"no column {charge!r} of charges (columns: {', '.join(map(str, columns))})")
        charge = 1
    if id is not None and id not in columns:
        raise KeyError(f"no column {id!r} of ids (columns: {', '.join(map(str, columns))})")
    for name, value in options.items():
        if isinstance(value, tuple) and value[:1] == ("column",):
            if name not in _ROW_OPTIONS:
                raise TypeError(f"{name} takes one value for every row, not a column")
            if value[1] not in columns:
                raise KeyError(f"no column {value[1]!r} for {name} (columns: {', '.join(map(str, columns))})")
    options.setdefault("threads", 1)
    # The result's types, declared without running a calculation: those of an empty call.
    empty = ddf._meta
    ids = empty[id] if id is not None else empty.index
    meta = _clusters([], 1, ids=np.asarray(ids))
    return ddf.map_partitions(_partition, formula, charge, id, options, meta=meta, enforce_metadata=False)


def column(name: str):
    """Names a column of the frame as a per-row option: stop_fa=marvolen.dask.column("stop")."""
    return ("column", name)
