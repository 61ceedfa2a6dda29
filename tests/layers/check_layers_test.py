#!/usr/bin/env python3
"""scripts/check-layers against small trees of its own: each case writes a few files under a
fresh src/, runs the check on it, and expects it to pass or to name the offending include."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers"

# name: (files under src/, the text the check must print, or None when the tree keeps its layers)
CASES = {
    "quoted includes of the layer and those beneath": (
        {"document/state.cpp": '#include "document/state.h"\n#include "codec/wipe.h"\n#include <QString>\n'},
        None),
    "quoted include upward": (
        {"document/state.cpp": '#include "ui/content_view.h"\n'},
        "document includes ui/content_view.h, a layer it may not use"),
    "angle-bracket include of the layer itself": (
        {"document/state.cpp": "#include <document/app_state.h>\n"},
        None),
    "angle-bracket include upward": (
        {"document/state.cpp": "#include <ui/content_view.h>\n"},
        "document includes ui/content_view.h, a layer it may not use"),
    "angle-bracket include of a layer the codec may not use": (
        {"codec/crypto.cpp": "#include <document/app_state.h>\n"},
        "codec includes document/app_state.h, a layer it may not use"),
    "angle-bracket include of another layer's private header": (
        {"document/state.cpp": "#include <codec/document_crypto_p.h>\n"},
        "document includes codec/document_crypto_p.h, another layer's private header"),
    "Qt module the layer may not use": (
        {"document/state.cpp": "#include <QtWidgets/QWidget>\n"},
        "document includes QtWidgets/QWidget, from QtWidgets"),
    "the one private Qt header allowed, where it is allowed": (
        {"ui/raw_text_runs_private.cpp": "#include <QtGui/private/qtextdocument_p.h>\n"},
        None),
    "the allowed private Qt header in another file": (
        {"ui/editor.cpp": "#include <QtGui/private/qtextdocument_p.h>\n"},
        "ui includes QtGui/private/qtextdocument_p.h, a private Qt header"),
    "another private Qt header in the allowed file": (
        {"ui/raw_text_runs_private.cpp": "#include <QtGui/private/qtextlayout_p.h>\n"},
        "ui includes QtGui/private/qtextlayout_p.h, a private Qt header"),
    "the private Qt header in the public fallback of the file allowed it": (
        {"ui/raw_text_runs_public.cpp": "#include <QtGui/private/qtextdocument_p.h>\n"},
        "ui includes QtGui/private/qtextdocument_p.h, a private Qt header"),
    "private Qt header through the versioned include folder": (
        {"markdown/builder.cpp": "#include <private/qtextdocument_p.h>\n"},
        "markdown includes private/qtextdocument_p.h, a private Qt header"),
    "private Qt header of a module the layer may use": (
        {"document/state.cpp": "#include <QtCore/private/qobject_p.h>\n"},
        "document includes QtCore/private/qobject_p.h, a private Qt header"),
}


def run_check(files):
    with tempfile.TemporaryDirectory() as folder:
        src = pathlib.Path(folder) / "src"
        for name, text in files.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text, encoding="utf-8")
        return subprocess.run([sys.executable, str(CHECK), "--src", str(src)], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        for name, (files, expected) in CASES.items():
            with self.subTest(name):
                result = run_check(files)
                if expected is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(expected, result.stderr)


if __name__ == "__main__":
    unittest.main()
