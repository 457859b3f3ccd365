"""Reads marvolen-cli's --format tsv and --format json as a user's script would (csv, json) and
holds every number against the data-set file of the same calculation: the same peaks in the same
tables, each number printing as the file prints it, and the m/z values exactly (index + [A+0]) / |z|.

Usage: tidy_formats_test.py MARVOLEN_CLI
"""

import csv
import io
import json
import math
import pathlib
import re
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "engine_oracle"))
import centroid_oracle  # noqa: E402  (exact centroids by visiting every species)

CLI = sys.argv[1] if len(sys.argv) > 1 else "marvolen-cli"

# One calculation of each scan, with components where the scan lists them, and a negative charge.
CASES = [
    ["regular", "C6H12O6", "--components", "0:3"],
    ["regular", "C60H90N15O20S2", "--charge", "-3", "--stop-fa", "0.99999"],
    ["precursor", "C6H13O6", "--product", "C2H5O2", "--charge", "1", "--product-charge", "1"],
    ["neutral-loss", "C20H30N5O8S", "--product", "C18H26N4O6S", "--charge", "2", "--product-charge", "2",
     "--components", "0:2"],
    ["product", "C6H12O6", "--product", "C6H10O5", "--max-precursor-peak", "3"],
    ["msn", "C43H66N12O12S2", "--steps", "4", "--precursor-peak", "3", "--product", "C40H61N11O11S2",
     "--product1-peak", "2", "--product2", "C30H50N10O9S2", "--product2-peak", "1", "--product3",
     "C20H35N7O6S", "--components", "0:1"],
    ["msn", "Cl2", "--steps", "2", "--precursor-peak", "4", "--product", "Cl"],
]


COMPONENT_WARNINGS = ("Ions with very large formulas are not included in the above.",
                      "Low intensity ions are not included in some of the above.",
                      "Important ions might be missing from high mass peaks.")


def cli(args):
    done = subprocess.run([CLI] + args + ["--no-progress"], capture_output=True)
    if done.returncode != 0:
        raise AssertionError(f"{args}: status {done.returncode}: {done.stderr.decode()}")
    return done.stdout.decode("utf-8")


def c_e(value, digits):
    """printf's %.NE with the file's three-digit exponent."""
    mantissa, exponent = f"{value:.{digits}E}".split("E")
    return f"{mantissa}E{int(exponent):+04d}"


PEAK_LINE = re.compile(r"^A\+(\d+), (-?[0-9.]+), ([0-9.E+-]+), ([0-9.]+)$")
COMPONENT_LINE = re.compile(r"^(\(.*\)[0-9]*), ([0-9.]+), ([0-9.E+-]+), ([0-9.]+)$")
TOTAL_LINE = re.compile(r"^(Total fractional abundance: |Total fractional abundance in this spectrum: |"
                        r"Sum of the fractional abundances in this spectrum is )([0-9.E+-]+?)\.?$")


def file_tables(text):
    """The data-set file's peak tables (lists of (index, m/z, FA, rel) texts), their totals, and
    the component lines by peak."""
    tables, totals, components = [], [], {}
    current, peak = None, None
    for line in text.split("\r\n"):
        if m := PEAK_LINE.match(line):
            if current is None:
                current = []
                tables.append(current)
            current.append(m.groups())
        elif m := TOTAL_LINE.match(line):
            totals.append(m.group(2))
            current = None
        elif m := re.match(r"^\[A\+(\d+)\] Peak$", line):
            peak = int(m.group(1))
        elif peak is not None and (m := COMPONENT_LINE.match(line)):
            components.setdefault(peak, []).append(m.groups())
        else:
            current = None
    return tables, totals, components


class TidyAgainstFile(unittest.TestCase):
    def check_case(self, args):
        data = cli(args)
        tsv = cli(args + ["--format", "tsv"])
        document = json.loads(cli(args + ["--format", "json"]))
        rows = list(csv.DictReader(io.StringIO(tsv), delimiter="\t"))
        self.assertEqual(list(rows[0].keys()),
                         ["kind", "scan", "table", "peak", "index", "formula", "mass", "mz", "centroid_mz", "fa",
                          "rel_int"])
        tables, totals, file_components = file_tables(data)
        self.assertEqual(len(document["tables"]), len(tables))
        self.assertEqual(document["scan"], args[0])
        self.assertEqual(document["parameters"]["formula"], args[1])
        charge_of = {"ion": document["parameters"]["charge"]}

        peak_rows = [r for r in rows if r["kind"] == "peak"]
        self.assertEqual(len(peak_rows), sum(len(t["peaks"]) for t in document["tables"]))
        flat = iter(peak_rows)
        for table, file_table, total in zip(document["tables"], tables, totals):
            self.assertEqual(len(table["peaks"]), len(file_table), table["table"])
            peak_sum = 0.0
            for peak, (index, mz, fa, rel) in zip(table["peaks"], file_table):
                row = next(flat)
                # The two renderings carry the same doubles.
                self.assertEqual(row["table"], table["table"])
                self.assertEqual(row["peak"], peak["peak"])
                self.assertEqual(float(row["mz"]), peak["mz"])
                self.assertEqual(float(row["fa"]), peak["fa"])
                self.assertEqual(float(row["rel_int"]), peak["rel_int"])
                # A centroid for every peak with species, none for a peak of FA 0.
                self.assertEqual(peak["centroid_mz"] is None, peak["fa"] == 0, peak)
                self.assertEqual(row["centroid_mz"], "" if peak["centroid_mz"] is None else row["centroid_mz"])
                if peak["centroid_mz"] is not None:
                    self.assertEqual(float(row["centroid_mz"]), peak["centroid_mz"])
                    # Within the peak's nominal mass unit of its m/z.
                    self.assertLess(abs(peak["centroid_mz"] - peak["mz"]), 0.5)
                # And they print as the file prints them.
                self.assertEqual(peak["index"], int(index))
                self.assertEqual(f"{peak['mz']:.2f}", mz)
                self.assertEqual(c_e(peak["fa"], 6), fa)
                self.assertEqual(f"{peak['rel_int']:.3f}", rel)
                peak_sum += peak["fa"]
            self.assertEqual(table["total"], peak_sum)
            self.assertIn(total, (f"{peak_sum:.5f}", c_e(peak_sum, 5), c_e(peak_sum, 6)))
            self.assertEqual(document["totals"][table["table"]], table["total"])

        # The m/z of each peak, exactly as the double arithmetic (index + [A+0]) / |z| gives it.
        p = document["parameters"]
        mass_of = {"ion": p["mass_a0"], "fragment": p.get("fragment_mass_a0"), "1G": p.get("product_mass_a0"),
                   "2G": p.get("product2_mass_a0"), "3G": p.get("product3_mass_a0")}
        charge_of.update({"1G": p.get("product_charge"), "2G": p.get("product2_charge"),
                          "3G": p.get("product3_charge")})
        for table in document["tables"]:
            name = table["table"]
            if args[0] in ("precursor", "neutral-loss"):
                first = name == document["tables"][0]["table"]
                mass = p["mass_a0"] if first else (p["product_mass_a0"] if name == "product"
                                                   else p["fragment_mass_a0"])
                charge = p["charge"] if first or args[0] == "neutral-loss" else p["product_charge"]
            elif args[0] == "product":
                mass, charge = p["product_mass_a0"], p["product_charge"]
            else:
                mass, charge = mass_of[name], charge_of[name]
            for peak in table["peaks"]:
                self.assertEqual(peak["mz"], (peak["index"] + mass) / abs(charge), (name, peak))

        # Components: the same lines as the file's section, peak by peak.
        component_rows = [r for r in rows if r["kind"] == "component"]
        self.assertEqual(len(component_rows), len(document["components"]))
        self.assertEqual(len(component_rows), sum(len(v) for v in file_components.values()))
        by_peak = {}
        for row, component in zip(component_rows, document["components"]):
            self.assertEqual(row["formula"], component["formula"])
            self.assertEqual(float(row["mass"]), component["mass"])
            self.assertEqual(float(row["fa"]), component["fa"])
            by_peak.setdefault(component["index"], []).append(component)
        self.assertEqual(sorted(by_peak), sorted(file_components))
        for index, listed in file_components.items():
            for component, (formula, mass, fa, rel) in zip(by_peak[index], listed):
                self.assertEqual(component["formula"], formula)
                self.assertEqual(f"{component['mass']:.4f}", mass)
                self.assertEqual(c_e(component["fa"], 5), fa)
                self.assertEqual(f"{component['rel_int']:.3f}", rel)
        if "components_first" in p:
            self.assertTrue(document["components"], "components were asked for")

        # The warnings are the listing's.
        listing = cli(args + ["--format", "listing"]).splitlines()
        self.assertEqual(document["warnings"],
                         [line for line in listing if line.startswith("WARNING - ") or line in COMPONENT_WARNINGS])

    def test_every_scan(self):
        for args in CASES:
            with self.subTest(args=args):
                self.check_case(args)

    def test_centroids_against_exact_species(self):
        # One small ion per scan; the oracle sums every species' exact mass in rational arithmetic.
        # The [A+0] masses are doubles rounded from exact sums, so the centroids may lie a few units
        # in the last place of the precursor's m/z from the exact values.
        cases = [
            (["regular", "C2H3Cl3O", "--stop-fa", "0.5"], ["C2H3Cl3O"], [1], {"stop": 0.5}),
            (["precursor", "C4H8Cl2O2S", "--product", "C2H4ClO", "--charge", "2"], ["C4H8Cl2O2S", "C2H4ClO"],
             [2, 1], {"stop": 0.9999}),
            (["neutral-loss", "C6H13O6Na", "--product", "C4H9O4", "--charge", "-1", "--product-charge", "-1"],
             ["C6H13O6Na", "C4H9O4"], [-1, -1], {"stop": 0.9999}),
            (["product", "C3H6Cl2O", "--product", "C2H3ClO", "--max-precursor-peak", "4", "--stop-fa", "0.9"],
             ["C3H6Cl2O", "C2H3ClO"], [1, 1], {"stop": 0.9, "max_peak": 4}),
            (["msn", "C4H8Cl2O2S", "--steps", "3", "--precursor-peak", "4", "--product", "C3H6Cl2OS",
              "--product1-peak", "2", "--product2", "C2H3ClO"], ["C4H8Cl2O2S", "C3H6Cl2OS", "C2H3ClO"], [1, 1, 1],
             {"steps": 3, "i": 4, "j": 2, "k": 0}),
        ]
        for args, formulas, charges, settings in cases:
            with self.subTest(args=args):
                exact = centroid_oracle.calculate(centroid_oracle.request(args[0], formulas, charges, **settings))
                rows = [r for r in csv.DictReader(io.StringIO(cli(args + ["--format", "tsv"])), delimiter="\t")
                        if r["kind"] == "peak"]
                document = json.loads(cli(args + ["--format", "json"]))
                ion_mz = document["parameters"]["mass_a0"] / abs(charges[0])
                compared = 0
                for row in rows:
                    want = {i: (float(fa), float(mz)) for i, fa, mz in exact["tables"][row["table"]]}
                    index = int(row["index"])
                    if index not in want or float(row["fa"]) == 0:
                        self.assertEqual(row["centroid_mz"], "", row)
                        continue
                    got, mz = float(row["centroid_mz"]), want[index][1]
                    self.assertLessEqual(abs(got - mz), 4 * 2.0 ** -52 * max(abs(mz), abs(ion_mz)), row)
                    compared += 1
                self.assertGreater(compared, 1)

    def test_numbers_read_back_exactly(self):
        # The shortest text of each double: repr() of the parsed value gives the same text back.
        tsv = cli(CASES[1] + ["--format", "tsv"])
        for row in csv.DictReader(io.StringIO(tsv), delimiter="\t"):
            for column in ("mz", "fa", "rel_int"):
                self.assertEqual(repr(float(row[column])).removesuffix(".0"), row[column].removesuffix(".0"))

    def test_refused_format(self):
        bad = subprocess.run([CLI, "regular", "C6H12O6", "--format", "xml"], capture_output=True)
        self.assertEqual(bad.returncode, 2)
        self.assertIn(b"--format is data, listing, tsv or json, not 'xml'", bad.stderr)
        self.assertEqual(bad.stdout, b"")

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
