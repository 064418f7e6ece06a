"""Helpers shared by the Python tests of zorvel_capi."""

import concurrent.futures
import contextlib
import ctypes
import os
import subprocess
import sys
import tempfile

import zorvel_capi

_capsule_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_capsule_pointer.restype = ctypes.c_void_p
_capsule_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def capsule_address(capsule):
    """The address that a capsule from Tensor.get_buffer carries."""
    return _capsule_pointer(capsule, None)


class Captured:
    text = ""


@contextlib.contextmanager
def captured_fd(fd):
    """Collects what is written to file descriptor fd (1 or 2) inside the
    block, by Python and by the engine alike, into the yielded object's text."""
    sys.stdout.flush()
    sys.stderr.flush()
    saved = os.dup(fd)
    captured = Captured()
    with tempfile.TemporaryFile() as sink:
        os.dup2(sink.fileno(), fd)
        try:
            yield captured
        finally:
            sys.stdout.flush()
            sys.stderr.flush()
            os.dup2(saved, fd)
            os.close(saved)
            sink.seek(0)
            captured.text = sink.read().decode()


class ModelFiles:
    """The model files of tests/python/write_test_models.cpp, written once per
    test module into a temporary directory."""

    def __init__(self):
        writer = os.environ.get("ZORVEL_TEST_MODEL_WRITER")
        if not writer:
            raise RuntimeError("ZORVEL_TEST_MODEL_WRITER is not set: run the tests through ctest")
        self._dir = tempfile.TemporaryDirectory()
        subprocess.run([writer, self._dir.name], check=True)

    def path(self, name):
        return os.path.join(self._dir.name, name + ".zorvel")

    def close(self):
        self._dir.cleanup()


def loaded(path):
    """A new graph with the model at path loaded into it."""
    graph = zorvel_capi.Graph()
    with captured_fd(2) as errors:
        zorvel_capi.load_model(path, graph)
    if errors.text:
        raise AssertionError(f"loading {path} failed: {errors.text}")
    return graph


def prepared(path):
    """A prepared predictor on the model at path, and its graph."""
    graph = loaded(path)
    predictor = zorvel_capi.Predictor(graph)
    predictor.prepare()
    return predictor, graph


def quietly(call, *args):
    """Calls call(*args) with the engine's log lines kept off the test output."""
    with captured_fd(1):
        return call(*args)


def run_scripts(runs, timeout=60):
    """Runs every (script, args) of runs with `python -c script *args`, each in
    a process of its own, a few at a time; gives their CompletedProcess results
    in the order of runs."""
    def run(script_and_args):
        script, args = script_and_args
        return subprocess.run([sys.executable, "-c", script, *args], capture_output=True, text=True,
                              timeout=timeout)
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        return list(pool.map(run, runs))


def ending(result):
    """How a process from run_scripts ended: its exit status, or the signal
    that ended it, with the last line of its standard error."""
    how = f"signal {-result.returncode}" if result.returncode < 0 else f"exit {result.returncode}"
    last = result.stderr.strip().splitlines()[-1:] or [""]
    return f"{how}: {last[0]}" if last[0] else how
