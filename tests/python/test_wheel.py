"""The wheel that the build writes: its files and records, and a round trip
through pip in a fresh venv, offline."""

import base64
import csv
import email.parser
import hashlib
import io
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

from support import ModelFiles

WHEEL = os.environ.get("ZORVEL_WHEEL", "")
MODULE_FILE = "zorvel/zorvel_capi.cpython-313-x86_64-linux-gnu.so"


def setUpModule():
    global models
    if not os.path.isfile(WHEEL):
        raise RuntimeError(f"ZORVEL_WHEEL={WHEEL!r} is no file: run the tests through ctest")
    models = ModelFiles()


def tearDownModule():
    models.close()


def record_hash(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


class WheelFilesTest(unittest.TestCase):
    def test_holds_the_module_layout_and_records_every_file_with_its_hash(self):
        match = re.fullmatch(r"zorvel-([0-9.]+)-cp313-cp313-linux_x86_64\.whl", os.path.basename(WHEEL))
        self.assertIsNotNone(match, WHEEL)
        dist_info = f"zorvel-{match[1]}.dist-info"
        with zipfile.ZipFile(WHEEL) as wheel:
            self.assertEqual(sorted(wheel.namelist()), sorted([
                MODULE_FILE, "zorvel/__init__.py", "zorvel.libs/libmkl_rt.so", "zorvel.pth",
                f"{dist_info}/METADATA", f"{dist_info}/WHEEL", f"{dist_info}/RECORD"]))
            record = list(csv.reader(io.TextIOWrapper(wheel.open(f"{dist_info}/RECORD"), "utf-8")))
            self.assertEqual(sorted(row[0] for row in record), sorted(wheel.namelist()))
            for path, digest, size in record:
                with self.subTest(path=path):
                    if path.endswith("/RECORD"):
                        self.assertEqual((digest, size), ("", ""))
                    else:
                        data = wheel.read(path)
                        self.assertEqual((digest, size), (record_hash(data), str(len(data))))
            parse = email.parser.Parser().parsestr
            metadata = parse(wheel.read(f"{dist_info}/METADATA").decode())
            tags = parse(wheel.read(f"{dist_info}/WHEEL").decode())
            self.assertEqual(wheel.read("zorvel.pth").decode().split(), ["zorvel"])
        self.assertEqual((metadata["Name"], metadata["Version"]), ("zorvel", match[1]))
        self.assertEqual((tags["Root-Is-Purelib"], tags["Tag"]), ("false", "cp313-cp313-linux_x86_64"))


RUN_INSTALLED = """
import sys
import zorvel_capi
from zorvel import zorvel_capi as same
graph = zorvel_capi.Graph()
zorvel_capi.load_model(sys.argv[1], graph)
predictor = zorvel_capi.Predictor(graph)
predictor.prepare()
predictor.get_input_tensors()[0].set_data([1, 2, 3, 4, 5, 6])
predictor.run()
print(same is zorvel_capi, zorvel_capi.__file__, predictor.get_output_tensors()[0].get_data())
"""


def files_under(root):
    return sorted(os.path.relpath(os.path.join(folder, name), root)
                  for folder, _, names in os.walk(root) for name in names)


class PipRoundTripTest(unittest.TestCase):
    def test_a_fresh_venv_takes_the_wheel_offline_runs_a_model_and_gives_it_back(self):
        with tempfile.TemporaryDirectory() as scratch:
            venv = os.path.join(scratch, "venv")
            subprocess.run([sys.executable, "-m", "venv", "--without-pip", venv], check=True)
            python = os.path.join(venv, "bin", "python")
            # This venv's pip, run for the fresh one's interpreter.
            pip = [sys.executable, "-m", "pip", "--python", python, "--disable-pip-version-check"]
            before = files_under(venv)

            subprocess.run(pip + ["install", "--quiet", "--no-index", WHEEL], check=True)
            ran = subprocess.run([python, "-c", RUN_INSTALLED, models.path("add")],
                                 env={}, capture_output=True, text=True)
            self.assertEqual((ran.returncode, ran.stderr), (0, ""))
            site = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
                                  capture_output=True, text=True, check=True).stdout.strip()
            self.assertEqual(ran.stdout.splitlines()[-1],
                             f"True {os.path.join(site, MODULE_FILE)} [1.5, 3.5, 1.0, 8.0, 5.25, -2.0]")

            subprocess.run(pip + ["uninstall", "--quiet", "--yes", "zorvel"], check=True)
            self.assertEqual(files_under(venv), before)


if __name__ == "__main__":
    unittest.main()
