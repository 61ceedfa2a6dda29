"""kryp(1), `kryp --help` and the README describe the same options, commands and exit statuses,
and the manual page renders without a warning from groff."""

import os
import re
import subprocess

import kryp_harness as h
from kryp_harness import KrypTestCase

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MANUAL = os.path.join(ROOT, "docs", "man", "kryp.1")
README = os.path.join(ROOT, "README.md")

OPTION = re.compile(r"(?<![\w-])--?[A-Za-z][A-Za-z-]*")


def rendered_manual() -> str:
    return subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", MANUAL], check=True,
                          capture_output=True, text=True, env={**os.environ, "LC_ALL": "C"}).stdout


def sections(text: str) -> dict:
    """The rendered page by section heading (the lines that start in the first column)."""
    found, heading = {}, None
    for line in text.splitlines():
        if re.match(r"^[A-Z][A-Z ]+$", line):
            heading = line
            found[heading] = []
        elif heading:
            found[heading].append(line)
    return found


class ManualTest(KrypTestCase):
    def setUp(self):
        super().setUp()
        result = self.run_kryp("--help")
        self.assertSucceeded(result)
        self.help = result.stdout.decode()
        self.manual = sections(rendered_manual())

    def help_options(self):
        options_part = self.help.split("Options:\n", 1)[1].split("\n\n", 1)[0]
        # Each line: the option's spellings, two or more spaces, what it does.
        tags = [re.match(r"^\s+(.*?)(?:\s{2,}|$)", line).group(1) for line in options_part.splitlines()]
        return {option for tag in tags for option in OPTION.findall(tag)}

    def test_same_options(self):
        help_options = self.help_options()
        self.assertIn("--password-fd", help_options)
        manual_options = set()
        for line in self.manual["OPTIONS"]:
            # An entry's tag stands at the indentation of 7; its description deeper.
            if re.match(r"^ {7}-", line):
                manual_options |= set(OPTION.findall(line))
        self.assertEqual(manual_options, help_options)

    def test_same_commands(self):
        usage = [line for line in self.help.splitlines() if re.match(r"^(Usage:)? +kryp ", line)]
        help_commands = {line.split("kryp ", 1)[1].split()[0] for line in usage}
        manual_commands = {line.split()[0] for line in self.manual["COMMANDS"] if re.match(r"^ {7}\w", line)}
        self.assertEqual(help_commands, {"encrypt", "decrypt", "check"})
        self.assertEqual(manual_commands, help_commands)

    def test_same_exit_statuses(self):
        statuses = re.search(r"Exit status: (.*)\n", self.help).group(1)
        with open(README, encoding="utf-8") as f:
            self.assertIn("Exit status: " + statuses, " ".join(f.read().split()))
        manual = " ".join(" ".join(self.manual["EXIT STATUS"]).split())
        for status, meaning in re.findall(r"(\d) ([^,.]+)", statuses):
            self.assertIn(f"{status} {meaning[0].upper()}{meaning[1:]}.", manual)

    def test_readme_names_only_options_kryp_has(self):
        with open(README, encoding="utf-8") as f:
            readme = f.read()
        kryp_part = readme.split("## `kryp`", 1)[1].split("\n## ", 1)[0]
        mentioned = set(OPTION.findall(kryp_part)) - {"-s"}
        self.assertIn("--password-fd", mentioned)
        self.assertLessEqual(mentioned, self.help_options())

    def test_renders_without_warnings(self):
        result = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8", MANUAL], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))


if __name__ == "__main__":
    h.main()
