"""marvolen-cli batch as a pipeline uses it: a mixed file of all five scans with bad rows in it,
read from a file and from standard input, with -j 1 and -j 2. Each good row's output is exactly
what the scan's own command writes with --format tsv / json; each bad row is named by line and
field on standard error, and the status is 2.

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
        for number, (_, arguments) in enumerate(ROWS, start=1):
            if isinstance(arguments, list):
                done = run(arguments + ["--format", "tsv", "--no-progress"])
                self.assertEqual(done.returncode, 0, done.stderr)
                body = done.stdout.decode().splitlines()[1:]
                rows += [f"{number}\t{line}" for line in body]
        return rows

    def check_refusals(self, stderr):
        reports = [line for line in stderr.decode().splitlines() if ": line " in line]
        expected = [(line_of(i), field) for i, (_, field) in enumerate(ROWS) if isinstance(field, str)]
        self.assertEqual(len(reports), len(expected), stderr)
        for report, (line, field) in zip(reports, expected):
            self.assertIn(f"marvolen-cli batch: line {line}, field {field}: ", report)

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
                self.assertEqual(lines[0],
                                 "row\tkind\tscan\ttable\tpeak\tindex\tformula\tmass\tmz\tcentroid_mz\tfa\trel_int")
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
                              ("formula\nC6H12O6\textra\n", "line 2: 2 fields, but the header names 1")):
            with self.subTest(text=text):
                done = run(["batch"], text.encode())
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr.decode())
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
        self.assertIn("marvolen-cli batch: line 3, field formula: ", done.stderr.decode())
        self.assertIn("nested too deeply", done.stderr.decode())
        rows = {line.split("\t")[0] for line in done.stdout.decode().splitlines()[1:]}
        self.assertEqual(rows, {"1", "3"})


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
