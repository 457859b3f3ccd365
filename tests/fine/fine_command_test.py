"""marvolen-cli fine read as a user's script would (csv, json): the columns and rows of the TSV, the
JSON object, centroids and profile, the product ion spectra of a tandem scan and of MSn chains, and
the refusals. Values by hand from the isotope table (water, chlorine).

Usage: fine_command_test.py MARVOLEN_CLI
"""

import csv
import io
import json
import subprocess
import sys
import unittest

CLI = sys.argv[1] if len(sys.argv) > 1 else "marvolen-cli"


def run(*args):
    done = subprocess.run([CLI, "fine", *args], capture_output=True)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def tsv(*args):
    status, out, err = run(*args)
    if status != 0:
        raise AssertionError(f"{args}: status {status}: {err}")
    return list(csv.DictReader(io.StringIO(out), delimiter="\t"))


H1, H2, O16, O17, O18 = 1.007825, 2.0141, 15.99491, 16.99913, 17.99916
aH1, aH2, aO16, aO17, aO18 = 0.999885, 0.000115, 0.99757, 0.00038, 0.00205


class FineCommand(unittest.TestCase):
    def test_water_species_rows(self):
        rows = tsv("H2O")
        self.assertEqual(list(rows[0].keys()), ["kind", "peak", "formula", "mass", "mz", "probability", "rel_int"])
        self.assertEqual([(r["kind"], r["peak"], r["formula"]) for r in rows],
                         [("species", "A+0", "(1H)2(16O)"), ("species", "A+1", "(1H)2(17O)"),
                          ("species", "A+1", "(1H)(2H)(16O)"), ("species", "A+2", "(1H)2(18O)")])
        electron = 0.000548579909065  # CODATA 2018
        expected = [(2 * H1 + O16, aH1 * aH1 * aO16), (2 * H1 + O17, aH1 * aH1 * aO17),
                    (H1 + H2 + O16, 2 * aH1 * aH2 * aO16), (2 * H1 + O18, aH1 * aH1 * aO18)]
        for r, (mass, p) in zip(rows, expected):
            self.assertAlmostEqual(float(r["mass"]), mass - electron, delta=1e-12)
            self.assertEqual(r["mass"], r["mz"])  # charge 1
            self.assertAlmostEqual(float(r["probability"]), p, delta=4e-16 * p)
            self.assertAlmostEqual(float(r["rel_int"]), 100 * p / expected[0][1], delta=1e-12)
        self.assertEqual(rows[0]["rel_int"], "100")

    def test_centroids_merge_what_the_resolution_cannot_separate(self):
        # 17O and 2H water lie 2.055 mDa apart at m/z 19: R = 2000 merges them, 100,000 does not.
        for resolution, a1 in (("2000", 1), ("100000", 2)):
            rows = tsv("H2O", "--resolution", resolution)
            centroids = [r for r in rows if r["kind"] == "centroid"]
            self.assertEqual([r["peak"] for r in centroids].count("A+1"), a1, resolution)
            self.assertTrue(all(r["formula"] == "" for r in centroids))
        merged = [r for r in tsv("H2O", "--resolution", "2000") if r["kind"] == "centroid" and r["peak"] == "A+1"][0]
        p17, p2 = aH1 * aH1 * aO17, 2 * aH1 * aH2 * aO16
        self.assertAlmostEqual(float(merged["probability"]), p17 + p2, delta=1e-16)
        mean = ((2 * H1 + O17) * p17 + (H1 + H2 + O16) * p2) / (p17 + p2)
        species = tsv("H2O")
        electron = 0.000548579909065
        self.assertAlmostEqual(float(merged["mz"]), mean - electron, delta=1e-11)

    def test_json_and_profile(self):
        status, out, err = run("H2O", "--coverage", "0.999", "--resolution", "5000", "--format", "json")
        self.assertEqual(status, 0, err)
        self.assertTrue(out.endswith("}\n") and out.count("\n") == 1)
        d = json.loads(out)
        self.assertEqual(d["spectrum"], "ion")
        self.assertEqual(d["coverage"], 0.999)
        self.assertEqual([s["formula"] for s in d["species"]], ["(1H)2(16O)", "(1H)2(18O)"])
        self.assertGreaterEqual(d["total"], 0.999)
        for c in d["centroids"]:
            self.assertAlmostEqual(sum(share for _, share in c["members"]), 1.0, delta=1e-15)
        rows = tsv("H2O", "--resolution", "5000", "--profile")
        self.assertEqual(list(rows[0].keys()), ["mz", "intensity", "rel_int"])
        top = max(rows, key=lambda r: float(r["intensity"]))
        # The apex sits on (1H)2(16O): 2 x 1.007825 + 15.99491 less one electron, 18.0100114.
        self.assertAlmostEqual(float(top["mz"]), 2 * 1.007825 + 15.99491 - 0.000548579909065, delta=18.01 / 5000 / 20)
        self.assertEqual(top["rel_int"], "100")
        status, out, _ = run("H2O", "--resolution", "5000", "--profile", "--format", "json")
        profile = json.loads(out)["profile"]
        self.assertEqual(len(profile["mz"]), len(rows))
        self.assertLess(profile["error_bound"], 1e-6)

    def test_product_ion_spectrum_of_a_precursor_peak(self):
        # Cl2 -> Cl+ + Cl: precursor [A+2] (35Cl37Cl) gives 35Cl and 37Cl with 0.7576 x 0.2424 each.
        rows = tsv("Cl2", "--product", "Cl", "--precursor-peak", "2")
        self.assertEqual([r["formula"] for r in rows], ["(35Cl)", "(37Cl)"])
        for r in rows:
            self.assertAlmostEqual(float(r["probability"]), 0.7576 * 0.2424, delta=1e-16)
        status, out, _ = run("Cl2", "--product", "Cl", "--precursor-peak", "4", "--format", "json")
        d = json.loads(out)
        self.assertEqual(d["spectrum"], "P+4")
        self.assertAlmostEqual(d["spectrum_total"], 0.2424 ** 2, delta=1e-16)

    def test_msn_chains_last_generation(self):
        # MS3 of H2O+: [P+2] loses H into OH+, its [1G+1] loses H into O+. The last product and the
        # two lost H atoms are independent natural isotopologues: 16O+ lost 2H twice, 17O+ lost 1H
        # then 2H; together they hold what [1G+1] of OH+ held.
        water3 = ["H2O", "--steps", "3", "--precursor-peak", "2", "--product", "OH", "--product1-peak", "1",
                  "--product2", "O"]
        rows = tsv(*water3)
        self.assertEqual([(r["peak"], r["formula"]) for r in rows], [("A+0", "(16O)"), ("A+1", "(17O)")])
        expected = [aO16 * aH2 * aH2, aO17 * aH1 * aH2]
        for r, p in zip(rows, expected):
            self.assertAlmostEqual(float(r["probability"]), p, delta=4e-16 * p)
        status, out, err = run(*water3, "--format", "json")
        self.assertEqual(status, 0, err)
        d = json.loads(out)
        self.assertEqual((d["formula"], d["charge"], d["spectrum"]), ("O", 1, "P+2>1G+1"))
        self.assertAlmostEqual(d["spectrum_total"], (aO17 * aH1 + aO16 * aH2) * aH2, delta=1e-18)
        # The msn command's [2G+0] and [2G+1] are these two.
        done = subprocess.run([CLI, "msn", *water3, "--format", "tsv"], capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        msn = [r for r in csv.DictReader(io.StringIO(done.stdout.decode()), delimiter="\t") if r["table"] == "2G"]
        self.assertEqual(len(msn), 2)
        for r, p in zip(msn, expected):
            self.assertAlmostEqual(float(r["fa"]), p, delta=1e-15 * p)
        # MS4 of CH4+ losing H three times, [P+2], [1G+2], [2G+1]: CH+ species weighted by the last
        # loss, times 1H for the first and 2H for the second.
        status, out, err = run("CH4", "--steps", "4", "--precursor-peak", "2", "--product", "CH3", "--product1-peak",
                               "2", "--product2", "CH2", "--product2-peak", "1", "--product3", "CH", "--format", "json")
        self.assertEqual(status, 0, err)
        d = json.loads(out)
        self.assertEqual(d["spectrum"], "P+2>1G+2>2G+1")
        aC12, aC13 = 0.9893, 0.0107
        probabilities = {s["formula"]: s["probability"] for s in d["species"]}
        expected = {"(12C)(1H)": aC12 * aH1 * aH2, "(13C)(1H)": aC13 * aH1 * aH1, "(12C)(2H)": aC12 * aH2 * aH1}
        self.assertEqual(set(probabilities), set(expected))
        for formula, p in expected.items():
            p *= aH1 * aH2
            self.assertAlmostEqual(probabilities[formula], p, delta=8e-16 * p)

    def test_msn_refusals(self):
        chain = ["H2O", "--steps", "3", "--precursor-peak", "2", "--product", "OH"]
        cases = [
            (chain + ["--product2", "O"], "a run of 3 steps needs --product1-peak (see --help)"),
            (chain + ["--product1-peak", "1"], "a run of 3 steps needs --product2 (see --help)"),
            (["H2O", "--steps", "2", "--precursor-peak", "1", "--product", "OH", "--product2", "O"],
             "--product2 belongs to runs of 3 or 4 steps, not 2"),
            (["H2O", "--product", "OH", "--precursor-peak", "1", "--product2", "O"],
             "--product2 belongs to MSn chains of 3 or 4 steps: give --steps N"),
            (["H2O", "--steps", "3", "--product", "OH", "--product1-peak", "1", "--product2", "O"],
             "--precursor-peak is needed"),
            (chain + ["--product1-peak", "3", "--product2", "O"],
             "Index numbers for products cannot be larger than those of precursors!"),
            (chain + ["--product1-peak", "1", "--product2", "OH"],
             "(Neutral) Fragment must contain at least one polyisotopic element!"),
            (["H2O", "--steps", "5", "--precursor-peak", "1", "--product", "OH"], "--steps"),
        ]
        for args, text in cases:
            status, out, err = run(*args)
            self.assertEqual(status, 2, args)
            self.assertEqual(out, "", args)
            self.assertIn(text, err, args)

    def test_refusals(self):
        cases = [
            (["H2O", "--threshold", "0"], "--threshold must be a number greater than 0 and at most 1"),
            (["H2O", "--coverage", "1.5"], "--coverage must be a number greater than 0 and at most 1"),
            (["H2O", "--threshold", "1e-3", "--coverage", "0.9"], "not both"),
            (["H2O", "--profile"], "--profile needs --resolution"),
            (["H2O", "--resolution", "50"], "--resolution must be a number from 100 to 10000000"),
            (["H2O", "--format", "data"], "--format is tsv or json"),
            (["Cl2", "--product", "Cl"], "--product needs --precursor-peak"),
            (["C2000H3000N600O600S20", "--threshold", "1e-300"], "isotopologues: raise the threshold"),
            (["Xq2"], "Formula Entry Error"),
            (["C2Jx"], "Jx needs isotope data: give it with --user-element Jx=LIGHT[,HEAVY:FA]... "
                       "(HEAVY is the isotope's exact mass, since isotopologue masses are exact).\n"),
            (["H2O", "--charge", "x"], "Please enter an integer.\n(the value of --charge: 'x')\n"),
            (["CH3(CH2)4CH3"], "(the extended notation reads this formula: add --notation extended)\n"),
        ]
        for args, text in cases:
            status, out, err = run(*args)
            self.assertEqual(status, 2, args)
            self.assertEqual(out, "", args)
            self.assertIn(text, err, args)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
