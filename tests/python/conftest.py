import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def cli():
    """Runs marvolen-cli (the build's, named by MARVOLEN_CLI) and answers (status, stdout bytes, stderr text)."""
    path = os.environ.get("MARVOLEN_CLI")
    if not path:
        pytest.fail("MARVOLEN_CLI names the marvolen-cli the module is compared with (ctest sets it)")

    def run(*args):
        p = subprocess.run([path, *args, "--no-progress"], capture_output=True, check=False)
        return p.returncode, p.stdout, p.stderr.decode()

    return run
