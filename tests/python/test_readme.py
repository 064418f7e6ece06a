"""The README as a new user reads it: the paths it names after the main job
exist, and its Python example runs as written and prints what it says."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "README.md")
# The main job's build folder, as the README names it from the clone's root.
MAIN_BUILD = "build/release"


def build_dir():
    folder = os.environ.get("ZORVEL_BUILD_DIR")
    if not folder:
        raise unittest.SkipTest("ZORVEL_BUILD_DIR is not set: run the tests through ctest")
    return folder


def readme_section(title):
    with open(README, encoding="utf-8") as file:
        text = file.read()
    start = text.index(f"\n## {title}\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


class ReadmeTest(unittest.TestCase):
    def test_every_build_path_it_names_exists(self):
        with open(README, encoding="utf-8") as file:
            paths = set(re.findall(rf"{MAIN_BUILD}/[\w./-]*\w", file.read()))
        self.assertIn(f"{MAIN_BUILD}/examples/example.zorvel", paths)
        for path in paths:
            with self.subTest(path=path):
                self.assertTrue(os.path.exists(os.path.join(build_dir(), path[len(MAIN_BUILD) + 1:])))

    def test_the_main_job_alone_builds_every_build_path_it_names(self):
        # The commands that building the main job's target runs in a new
        # build, however much else this build has made: each path the README
        # names must be one they write (or a folder they write into).
        if not os.path.exists(os.path.join(build_dir(), "build.ninja")):
            self.skipTest("not a Ninja build")
        commands = subprocess.run(["ninja", "-C", build_dir(), "-t", "commands", "zorvel_main_job"],
                                  capture_output=True, text=True, check=True).stdout
        with open(README, encoding="utf-8") as file:
            paths = set(re.findall(rf"{MAIN_BUILD}/[\w./-]*\w", file.read()))
        for path in paths:
            relative = path[len(MAIN_BUILD) + 1:]
            absolute = os.path.join(os.path.abspath(build_dir()), relative)
            written = rf"(?<![\w./-])({re.escape(relative)}|{re.escape(absolute)})(?![\w.-])"
            with self.subTest(path=path):
                self.assertRegex(commands, written)

    def test_python_example_runs_as_written_and_prints_what_it_shows(self):
        blocks = re.findall(r"^```(\w*)\n(.*?)^```$", readme_section("Using it from Python"), re.M | re.S)
        (language, code), (_, printed) = blocks[:2]
        self.assertEqual(language, "python")
        with tempfile.TemporaryDirectory() as clone:
            # A clone's root whose build/release is this build.
            os.makedirs(os.path.join(clone, os.path.dirname(MAIN_BUILD)))
            os.symlink(build_dir(), os.path.join(clone, MAIN_BUILD))
            result = subprocess.run([sys.executable, "-c", code], cwd=clone, capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr, result.stdout), (0, "", printed))


if __name__ == "__main__":
    unittest.main()
