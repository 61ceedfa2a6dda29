"""orvantel(1) renders without a warning from groff, and lists the options `orvantel --help`
lists; `orvantel --version` shows the build's version."""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MANUAL = os.path.join(ROOT, "docs", "man", "orvantel.1")
ENTRY = os.path.join(ROOT, "src", "app", "main.cpp")
OPTION = re.compile(r"(?<![\w-])--?[A-Za-z][A-Za-z-]*")
ORVANTEL = None
VERSION = None


def manual_options() -> set:
    text = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", MANUAL], check=True, capture_output=True,
                          text=True, env={**os.environ, "LC_ALL": "C"}).stdout
    options_part = text.split("\nOPTIONS\n", 1)[1]
    options_part = re.split(r"\n[A-Z][A-Z ]+\n", options_part, maxsplit=1)[0]
    # An entry's tag stands at the indentation of 7; its description deeper.
    return {option for line in options_part.splitlines() if re.match(r"^ {7}-", line)
            for option in OPTION.findall(line)}


class ManualTest(unittest.TestCase):
    def run_orvantel(self, *args):
        with open(ENTRY, encoding="utf-8") as entry:
            has_options = "QCommandLineParser" in entry.read()
        if not has_options:
            self.skipTest("this tree's editor takes no options yet: every argument is a file to open")
        with tempfile.TemporaryDirectory(prefix="orvantel-manual-") as runtime:
            os.chmod(runtime, 0o700)
            # Its own runtime folder: a running editor must not receive the arguments as files.
            env = {**os.environ, "QT_QPA_PLATFORM": "offscreen", "XDG_RUNTIME_DIR": runtime}
            result = subprocess.run([ORVANTEL, *args], capture_output=True, text=True, env=env, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_renders_without_warnings(self):
        result = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8", MANUAL], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertIn("--version", manual_options())

    def test_same_options_as_help(self):
        help_text = self.run_orvantel("--help")
        options_part = help_text.split("Options:\n", 1)[1].split("\n\n", 1)[0]
        tags = [re.match(r"^\s+(.*?)(?:\s{2,}|$)", line).group(1) for line in options_part.splitlines()]
        self.assertEqual(manual_options(), {option for tag in tags for option in OPTION.findall(tag)})

    def test_version(self):
        self.assertTrue(self.run_orvantel("--version").rstrip("\n").endswith(" " + VERSION))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--orvantel", required=True)
    parser.add_argument("--version", required=True)
    known, rest = parser.parse_known_args()
    ORVANTEL, VERSION = os.path.abspath(known.orvantel), known.version
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
