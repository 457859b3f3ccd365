"""marvolen-cli batch as a pipeline uses it: a mixed file of all five scans with bad rows in it,
read from a file and from standard input, with -j 1 and -j 2. Each good row's output is exactly
what the scan's own command writes with --format tsv / json, behind its row number (and the
keys id and name when the file has them) and followed by the formula as entered; each bad row is
named by line, row and field on standard error, and the status is 2.

Usage: batch_command_test.py MARVOLEN_CLI
"""

import csv
import io
import json
import subprocess
import sys
import tempfile
import unittest

CLI = sys.argv[1] if len(sys.argv) > 1 else "marvolen-cli"

HEADER = ["scan", "formula", "charge", "product", "product_charge", "--stop-fa", "max-precursor-peak", "steps",
          "precursor-peak", "product1-peak", "product2", "components"]

# (line of the file, cells by column, the command's arguments or the expected refusal's field)
ROWS = [
    ({"scan": "regular", "formula": "C6H12O6", "components": "0:2"},
     ["regular", "C6H12O6", "--components", "0:2"]),
    ({"scan": "regular", "formula": "C6H12O6", "charge": "0"}, "charge"),
    ({"scan": "precursor", "formula": "C6H13O6", "product": "C2H5O2", "--stop-fa": "0.99"},
     ["precursor", "C6H13O6", "--product", "C2H5O2", "--stop-fa", "0.99"]),
    ({"scan": "neutral-loss", "formula": "C6H13O6", "charge": "2", "product": "C2H5O2", "product_charge": "2"},
     ["neutral-loss", "C6H13O6", "--charge", "2", "--product", "C2H5O2", "--product-charge", "2"]),
    ({"scan": "product", "formula": "C6H12O6", "product": "C6H10O5", "max-precursor-peak": "2"},
     ["product", "C6H12O6", "--product", "C6H10O5", "--max-precursor-peak", "2"]),
    ({"scan": "msn", "formula": "C6H12O6", "product": "C6H10O5", "steps": "3", "precursor-peak": "2",
      "product1-peak": "1", "product2": "C5H8O4"},
     ["msn", "C6H12O6", "--product", "C6H10O5", "--steps", "3", "--precursor-peak", "2", "--product1-peak", "1",
      "--product2", "C5H8O4"]),
    ({"scan": "msn", "formula": "Cl2", "product": "Cl", "steps": "2", "precursor-peak": "4", "--stop-fa": "0.9"},
     "stop-fa"),
    ({"scan": "spectral", "formula": "C6"}, "scan"),
    ({"scan": "regular", "formula": "C6H12O6", "--stop-fa": "2"}, "stop-fa"),
    ({"scan": "regular", "formula": "Xx3"}, "formula"),
    ({"scan": "product", "formula": "C6H12O6", "product": "C6H10O5", "max-precursor-peak": "35"},
     "max-precursor-peak"),
    ({"scan": "regular", "formula": "C2H6O", "charge": "-2"}, ["regular", "C2H6O", "--charge", "-2"]),
]


def batch_file():
    lines = ["# a comment, then the header", "\t".join(HEADER)]
    for cells, _ in ROWS:
        lines.append("\t".join(cells.get(c, "") for c in HEADER))
        if len(lines) == 5:
            lines.append("")  # a blank line is skipped
    return "\n".join(lines) + "\n"


def line_of(index):
    """The file line of ROWS[index]: a comment and the header first, a blank line after the third."""
    return index + 3 + (1 if index >= 3 else 0)


def data_row_of(index):
    """The output's row number of ROWS[index]: the data rows counted from 1."""
    return index + 1


def run(args, stdin=None):
    return subprocess.run([CLI] + args, input=stdin, capture_output=True)


class Batch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.file = tempfile.NamedTemporaryFile("w", suffix=".tsv", delete=False)
        cls.file.write(batch_file())
        cls.file.close()

    def expected_tsv(self):
        rows = []
        for number, (cells, arguments) in enumerate(ROWS, start=1):
            if isinstance(arguments, list):
                done = run(arguments + ["--format", "tsv", "--no-progress"])
                self.assertEqual(done.returncode, 0, done.stderr)
                body = done.stdout.decode().splitlines()[1:]
                rows += [f"{number}\t{line}\t{cells['formula']}" for line in body]
        return rows

    def check_refusals(self, stderr):
        reports = [line for line in stderr.decode().splitlines() if ": line " in line]
        expected = [(line_of(i), data_row_of(i), field) for i, (_, field) in enumerate(ROWS) if isinstance(field, str)]
        self.assertEqual(len(reports), len(expected), stderr)
        for report, (line, row, field) in zip(reports, expected):
            self.assertIn(f"marvolen-cli batch: line {line}, row {row}, field {field}: ", report)

    def test_tsv_from_file_and_stdin(self):
        expected = self.expected_tsv()
        with open(self.file.name, "rb") as f:
            text = f.read()
        for args, stdin in ((["batch", self.file.name], None), (["batch"], text), (["batch", "-", "-j", "2"], text),
                            (["batch", self.file.name, "--jobs=3"], None)):
            with self.subTest(args=args):
                done = run(args, stdin)
                self.assertEqual(done.returncode, 2)
                lines = done.stdout.decode().splitlines()
                self.assertEqual(lines[0], "row\tkind\tscan\ttable\tpeak\tindex\tformula\tmass\tmz\tcentroid_mz\tfa\trel_int"
                                 "\tion")
                self.assertEqual(lines[1:], expected)
                self.check_refusals(done.stderr)
                # A reader of the table gets the rows back by number.
                table = list(csv.DictReader(io.StringIO(done.stdout.decode()), delimiter="\t"))
                numbers = sorted({int(r["row"]) for r in table})
                self.assertEqual(numbers, [n for n, (_, a) in enumerate(ROWS, 1) if isinstance(a, list)])

    def test_json_lines(self):
        done = run(["batch", self.file.name, "--format", "json", "-j", "2"])
        self.assertEqual(done.returncode, 2)
        objects = [json.loads(line) for line in done.stdout.decode().splitlines()]
        good = [(n, a) for n, (_, a) in enumerate(ROWS, 1) if isinstance(a, list)]
        self.assertEqual([o["row"] for o in objects], [n for n, _ in good])
        for o, (n, arguments) in zip(objects, good):
            single = json.loads(run(arguments + ["--format", "json", "--no-progress"]).stdout)
            del o["row"]
            self.assertEqual(o, single)
        self.check_refusals(done.stderr)

    def test_all_good_rows_exit_zero_and_bad_input_is_refused_whole(self):
        good = "formula\tcharge\nC6H12O6\t\nC2H6O\t1\n"
        done = run(["batch"], good.encode())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"")
        self.assertEqual({line.split("\t")[2] for line in done.stdout.decode().splitlines()[1:]}, {"regular"})
        for text, message in (("formula\tcolour\nC6\tred\n", "line 1: 'colour' is no column"),
                              ("formula\tcharge\tCharge\nC6\n", "the column 'charge' is named twice"),
                              ("", "no header line"),
                              ("\ufeffformula\tcolour\nC6\tred\n", "line 1: 'colour' is no column")):
            with self.subTest(text=text):
                done = run(["batch"], text.encode())
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr.decode())
        # A row whose field count differs from the header's is refused, not run with defaults.
        done = run(["batch"], b"formula\tcharge\nC6H12O6\textra\t3\nC6H12O6\t2\nC6H12O6\n\n# c\nC2H6O\t\n")
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr.decode().splitlines(),
                         ["marvolen-cli batch: line 2, row 1: 3 fields, but the header names 2",
                          "marvolen-cli batch: line 4, row 3: 1 field, but the header names 2"])
        self.assertEqual(sorted({line.split("\t")[0] for line in done.stdout.decode().splitlines()[1:]}), ["2", "4"])
        missing = run(["batch", self.file.name + ".absent"])
        self.assertEqual(missing.returncode, 2)
        self.assertIn(b"cannot read", missing.stderr)
        for arguments, message in (
                (["-j", "0"], "-j takes a number of calculations from 1 to 64, not '0'"),
                (["a.tsv", "b.tsv"], "marvolen-cli batch: only one input file may be given ('b.tsv' is extra)"),
                (["--colour"], "marvolen-cli batch: unknown option '--colour' (see --help)"),
                (["-j", "1", "-j", "2"], "marvolen-cli batch: -j is given more than once"),
                (["--no-progress=yes"], "marvolen-cli batch: --no-progress takes no value")):
            with self.subTest(arguments=arguments):
                done = run(["batch"] + arguments, b"")
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr.decode())
                self.assertEqual(done.stdout, b"")

    def test_deeply_nested_row_is_refused_and_the_others_calculated(self):
        deep = "C" + "(" * 100000
        text = f"formula\tnotation\nC6H12O6\textended\n{deep}\textended\nC2H6O\t\n"
        done = run(["batch"], text.encode())
        self.assertEqual(done.returncode, 2, done.stderr[:500])
        self.assertIn("marvolen-cli batch: line 3, row 2, field formula: ", done.stderr.decode())
        self.assertIn("nested too deeply", done.stderr.decode())
        rows = {line.split("\t")[0] for line in done.stdout.decode().splitlines()[1:]}
        self.assertEqual(rows, {"1", "3"})


class Keys(unittest.TestCase):
    """Columns id and name name each row's results; a byte-order mark is read as none."""

    TEXT = ("\ufeffid\tname\tformula\tcharge\tpeptide\n"
            "P-001\tglucose\tC6H12O6\t1\t\n"
            "P-002\t\tC2H6O\t0\t\n"
            "007\tangiotensin\t\t2\tDRVYIHPF\n")

    def test_tsv_rows_carry_the_keys_and_the_ion_as_entered(self):
        for crlf in (False, True):
            text = self.TEXT.replace("\n", "\r\n") if crlf else self.TEXT
            with self.subTest(crlf=crlf):
                done = run(["batch"], text.encode("utf-8"))
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr.decode(),
                                 "marvolen-cli batch: line 3, row 2, id 'P-002', field charge: "
                                 "Precursor ion charge cannot be zero!\n")
                table = list(csv.DictReader(io.StringIO(done.stdout.decode()), delimiter="\t"))
                self.assertEqual(list(table[0].keys())[:3], ["row", "id", "name"])
                self.assertEqual(list(table[0].keys())[-1], "ion")
                keys = {(r["row"], r["id"], r["name"], r["ion"]) for r in table}
                self.assertEqual(keys, {("1", "P-001", "glucose", "C6H12O6"), ("3", "007", "angiotensin", "DRVYIHPF")})
                # The rest of each line is the single command's.
                single = run(["regular", "C6H12O6", "--format", "tsv"]).stdout.decode().splitlines()[1:]
                mine = [line.split("\t", 3)[3].rsplit("\t", 1)[0] for line in done.stdout.decode().splitlines()[1:]
                        if line.startswith("1\t")]
                self.assertEqual(mine, single)

    def test_json_members(self):
        done = run(["batch", "--format", "json"], self.TEXT.encode("utf-8"))
        objects = [json.loads(line) for line in done.stdout.decode().splitlines()]
        self.assertEqual([(o["row"], o["id"], o["name"]) for o in objects],
                         [(1, "P-001", "glucose"), (3, "007", "angiotensin")])
        self.assertEqual(list(objects[0])[:2], ["row", "id"])
        # Without a name column the data set keeps its own name.
        done = run(["batch", "--format", "json"], b"id\tformula\nx\tC6H12O6\n")
        self.assertEqual(json.loads(done.stdout)["name"], "MVSet1")

    def test_an_unwritable_output_is_found_before_any_row_runs(self):
        with tempfile.TemporaryDirectory() as folder:
            target = folder + "/absent/out.tsv"
            # The second row would be refused if it ran.
            done = run(["batch", "-o", target], b"formula\tcharge\nC6H12O6\t\nC6\t0\n")
            self.assertEqual(done.returncode, 1)
            self.assertEqual(len(done.stderr.decode().splitlines()), 1, done.stderr)
            self.assertNotIn(b"line", done.stderr)
            self.assertIn(target.encode(), done.stderr)
            done = run(["batch", "-o", folder + "/out.tsv"], b"formula\nC6H12O6\n")
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(folder + "/out.tsv", "rb") as f:
                self.assertTrue(f.read().startswith(b"row\tkind\t"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
