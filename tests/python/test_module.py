"""The module as imported: its attributes, the import-time interpreter check
and the shared library's needed libraries and run path."""

import glob
import json
import os
import shutil
import subprocess
import sys
import unittest

import zorvel_capi


class ModuleSurfaceTest(unittest.TestCase):
    def test_attributes_in_registration_order(self):
        names = [name for name in vars(zorvel_capi) if not name.startswith("__")]
        self.assertEqual(names, ["load_model", "Op", "ADD", "Tensor", "Node", "Graph", "Predictor"])
        self.assertIsNone(zorvel_capi.__doc__)

    def test_op_has_add_only_and_exports_it(self):
        self.assertIs(zorvel_capi.Op.ADD, zorvel_capi.ADD)
        self.assertEqual(int(zorvel_capi.ADD), 0)
        self.assertEqual(list(zorvel_capi.Op.__members__), ["ADD"])

    def test_node_has_no_constructor_and_no_methods(self):
        with self.assertRaisesRegex(TypeError, r"^zorvel_capi\.Node: No constructor defined!$"):
            zorvel_capi.Node()
        self.assertEqual([name for name in vars(zorvel_capi.Node) if not name.startswith("_")], [])

    def test_arguments_are_positional_and_unnamed(self):
        self.assertEqual(
            zorvel_capi.Graph.add_node.__doc__.splitlines()[0],
            "add_node(self: zorvel_capi.Graph, arg0: zorvel_capi.Node, arg1: list[int], "
            "arg2: list[int], arg3: dict[str, list[int]]) -> None")
        tensor = zorvel_capi.Tensor()
        for keyword in ("arg0", "shape"):
            with self.assertRaises(TypeError):
                tensor.set_shape(**{keyword: [2]})
        self.assertEqual(tensor.get_shape(), [])


def other_cpython():
    """An interpreter of another CPython 3 version than this one, the newest
    that pyenv or the PATH offers; None when there is none."""
    candidates = []
    pyenv = shutil.which("pyenv")
    if pyenv:
        root = subprocess.run([pyenv, "root"], capture_output=True, text=True).stdout.strip()
        candidates += glob.glob(os.path.join(root, "versions", "3.*", "bin", "python3"))
    if not candidates:
        candidates = filter(None, (shutil.which(f"python3.{minor}") for minor in range(6, 20)))
    found = {}
    for candidate in candidates:
        probe = subprocess.run([candidate, "-c", "import sys; print(sys.version_info[1])"],
                               capture_output=True, text=True)
        if probe.returncode == 0 and probe.stdout.strip().isdigit():
            found.setdefault(int(probe.stdout), candidate)
    found.pop(sys.version_info[1], None)
    return found[max(found)] if found else None


LOAD_UNDER_THIS_INTERPRETER = """
import importlib.machinery, importlib.util, json, sys
path = sys.argv[1]
loader = importlib.machinery.ExtensionFileLoader("zorvel_capi", path)
module_spec = importlib.util.spec_from_file_location("zorvel_capi", path, loader=loader)
try:
    importlib.util.module_from_spec(module_spec)
    outcome = "imported"
except ImportError as error:
    outcome = str(error)
print(json.dumps({"outcome": outcome, "version": sys.version}))
"""


# Each pair of imports, in a new interpreter, binds `first` and `second`.
IMPORT_ORDERS = {
    "package first": "from zorvel import zorvel_capi as first\nimport zorvel_capi as second",
    "module first": "import zorvel_capi as first\nfrom zorvel import zorvel_capi as second",
    "dotted name": "import zorvel.zorvel_capi\nimport zorvel_capi as second\nfirst = zorvel.zorvel_capi",
}


class ImportCheckTest(unittest.TestCase):
    def test_another_cpython_refuses_the_module_with_the_exact_message(self):
        interpreter = other_cpython()
        if interpreter is None:
            self.skipTest("no CPython other than this one is installed")
        result = subprocess.run([interpreter, "-c", LOAD_UNDER_THIS_INTERPRETER, zorvel_capi.__file__],
                                capture_output=True, text=True, check=True)
        report = json.loads(result.stdout)
        self.assertEqual(
            report["outcome"],
            "Python version mismatch: module was compiled for Python 3.13, "
            f"but the interpreter version is incompatible: {report['version']}.")

    def test_both_import_names_give_one_module_object(self):
        for order, imports in IMPORT_ORDERS.items():
            with self.subTest(order):
                result = subprocess.run([sys.executable, "-c", imports + "\nprint(first is second)"],
                                        capture_output=True, text=True)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "True\n", ""))

    def test_import_needs_no_environment(self):
        result = subprocess.run([sys.executable, "-c", "import zorvel_capi; print(zorvel_capi.ADD.value)"],
                                env={}, capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "0\n", ""))


class SharedLibraryTest(unittest.TestCase):
    def dynamic_section(self):
        readelf = shutil.which("readelf")
        if readelf is None:
            self.skipTest("readelf is not installed")
        return subprocess.run([readelf, "-d", zorvel_capi.__file__],
                              capture_output=True, text=True, check=True).stdout

    def test_names_mkl_and_opencl_and_finds_them_through_its_run_path(self):
        section = self.dynamic_section()
        self.assertIn("(NEEDED)             Shared library: [libmkl_rt.so]", section)
        self.assertIn("(NEEDED)             Shared library: [libOpenCL.so.1]", section)
        self.assertIn("(RUNPATH)            Library runpath: [$ORIGIN/../zorvel.libs]", section)
        self.assertNotIn("(RPATH)", section)
        libs = os.path.join(os.path.dirname(zorvel_capi.__file__), os.pardir, "zorvel.libs")
        self.assertTrue(os.path.isfile(os.path.join(libs, "libmkl_rt.so")))

    def test_module_lies_in_its_package_folder(self):
        package = os.path.dirname(zorvel_capi.__file__)
        self.assertEqual(os.path.basename(package), "zorvel")
        with open(os.path.join(os.path.dirname(package), "zorvel.pth")) as pth:
            self.assertEqual(pth.read().split(), ["zorvel"])


if __name__ == "__main__":
    unittest.main()
