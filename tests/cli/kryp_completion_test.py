"""The bash completion of kryp, run in bash with bash-completion loaded: commands, options
(the same as `kryp --help` lists) and .kryp documents where a document is read."""

import os
import re
import subprocess

import kryp_harness as h
from kryp_harness import KrypTestCase

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COMPLETION = os.path.join(ROOT, "packaging", "kryp.bash-completion")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


class CompletionTest(KrypTestCase):
    def setUp(self):
        super().setUp()
        if not os.path.exists(BASH_COMPLETION):
            self.skipTest("bash-completion is not installed")
        for name in ("notes.kryp", "other.kryp", "notes.txt"):
            self.write(name, b"")
        os.mkdir(self.path("folder"))

    def complete(self, line: str) -> list:
        """What pressing Tab at the end of `line` offers."""
        script = f"""
            source {BASH_COMPLETION}
            source {COMPLETION}
            COMP_LINE={line!r}
            COMP_POINT=${{#COMP_LINE}}
            read -ra COMP_WORDS <<< "$COMP_LINE"
            [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
            COMP_CWORD=$(( ${{#COMP_WORDS[@]}} - 1 ))
            _kryp kryp "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
            printf '%s\\n' "${{COMPREPLY[@]}}"
        """
        result = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], cwd=self.dir,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return sorted(filter(None, result.stdout.split("\n")))

    def test_completions(self):
        cases = {
            "commands": ("kryp ", ["check", "decrypt", "encrypt"]),
            "a command by its start": ("kryp de", ["decrypt"]),
            "after options": ("kryp --password-file notes.txt d", ["decrypt"]),
            "documents to decrypt": ("kryp decrypt ", ["folder", "notes.kryp", "other.kryp"]),
            "documents to check": ("kryp check no", ["notes.kryp"]),
            "any file to encrypt": ("kryp encrypt no", ["notes.kryp", "notes.txt"]),
            "any file as output": ("kryp decrypt -o no", ["notes.kryp", "notes.txt"]),
            "password file": ("kryp decrypt --password-file no", ["notes.kryp", "notes.txt"]),
            "no guess for a descriptor": ("kryp decrypt --password-fd ", []),
            "long options": ("kryp decrypt --pass", ["--password-fd", "--password-file"]),
        }
        for name, (line, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(self.complete(line), expected)

    def test_offers_the_options_kryp_has(self):
        result = self.run_kryp("--help")
        self.assertSucceeded(result)
        options_part = result.stdout.decode().split("Options:\n", 1)[1].split("\n\n", 1)[0]
        listed = set(re.findall(r"(?<![\w-])--?[A-Za-z][A-Za-z-]*", options_part.replace("OUT", "")))
        self.assertIn("--password-file", listed)
        self.assertEqual(set(self.complete("kryp -")), listed)


if __name__ == "__main__":
    h.main()
