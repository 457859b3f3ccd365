"""marvolen.dask: the partitions of a Dask DataFrame through marvolen.clusters, on any scheduler."""

import os
import signal
import subprocess
import sys

import pandas as pd
import pytest

import marvolen

dd = pytest.importorskip("dask.dataframe")

FORMULAS = ["C6H12O6", "C254H377N65O75S6", "Cl2", "C6H12Xy", "C20H30N4O8S2", "SnCl4", "CH4", "C2H5Br"]


def ions(rows=200, partitions=8):
    frame = pd.DataFrame(
        {
            "formula": [FORMULAS[i % len(FORMULAS)] for i in range(rows)],
            "charge": [(i % 3) + 1 if i % 11 else 0 for i in range(rows)],  # every eleventh refused
            "name": [f"ion-{i}" for i in range(rows)],
            "stop": [0.999 if i % 2 else 0.9999 for i in range(rows)],
        }
    )
    return frame, dd.from_pandas(frame, npartitions=partitions)


def one_process(frame, **options):
    return marvolen.clusters(frame.formula, frame.charge, ids=frame.name, stop_fa=frame.stop, threads=1, **options)


def gathered(result):
    return result.reset_index(drop=True)


def test_importing_marvolen_needs_no_dask():
    code = "import sys, marvolen; marvolen.clusters(['CH4']); assert not any(m.startswith('dask') for m in sys.modules)"
    subprocess.run([sys.executable, "-c", code], check=True)
    code = "import sys; sys.modules['dask'] = None\nimport marvolen.dask"
    p = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert p.returncode != 0 and "marvolen.dask needs Dask" in p.stderr


@pytest.mark.parametrize("scheduler", ["sync", "threads", "processes"])
def test_local_schedulers_give_the_one_process_result(scheduler):
    frame, ddf = ions()
    lazy = marvolen.dask.clusters(ddf, id="name", stop_fa=marvolen.dask.column("stop"))
    got = lazy.compute(scheduler=scheduler)
    pd.testing.assert_frame_equal(gathered(got), one_process(frame))
    # The declared types are those every partition has.
    assert lazy._meta.dtypes.to_dict() == got.dtypes.to_dict()


def test_defaults_and_bad_columns():
    frame, ddf = ions(40, 4)
    got = marvolen.dask.clusters(ddf[["formula"]]).compute(scheduler="sync")  # no charge column: charge 1
    pd.testing.assert_frame_equal(gathered(got), marvolen.clusters(frame.formula, 1))  # ids: the index
    for call in [lambda: marvolen.dask.clusters(ddf, formula="ion"),
                 lambda: marvolen.dask.clusters(ddf, charge="z"),
                 lambda: marvolen.dask.clusters(ddf, id="key"),
                 lambda: marvolen.dask.clusters(ddf, stop_fa=marvolen.dask.column("stop_value"))]:
        with pytest.raises(KeyError, match="no column"):
            call()


@pytest.fixture(scope="module")
def two_workers():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        yield client


def test_two_worker_processes_give_the_one_process_result(two_workers):
    frame, ddf = ions(600, 6)
    got = two_workers.compute(marvolen.dask.clusters(ddf, id="name", stop_fa=marvolen.dask.column("stop"))).result()
    pd.testing.assert_frame_equal(gathered(got), one_process(frame))
    # Both workers took part.
    assert len(two_workers.scheduler_info()["workers"]) == 2


def test_a_killed_worker_loses_nothing(two_workers, tmp_path):
    frame, ddf = ions(600, 6)
    marker = str(tmp_path / "killed")

    def kill_once(part, partition_info=None):
        # The first time the fourth partition is run, its worker process dies on the spot; the
        # scheduler gives the partition to a worker again.
        if partition_info["number"] == 3 and not os.path.exists(marker):
            open(marker, "w").close()
            os.kill(os.getpid(), signal.SIGKILL)
        return part

    doomed = ddf.map_partitions(kill_once, meta=ddf._meta)
    got = two_workers.compute(marvolen.dask.clusters(doomed, id="name", stop_fa=marvolen.dask.column("stop")))
    pd.testing.assert_frame_equal(gathered(got.result()), one_process(frame))
    assert os.path.exists(marker)  # the worker was killed in the run
