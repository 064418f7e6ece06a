"""Runs on the engine's own thread: async_run_callback and async_run_future."""

import gc
import subprocess
import sys
import threading
import unittest

import zorvel_capi
from support import ModelFiles, captured_fd, prepared

A = [1, 2, 3, 4, 5, 6]
A_PLUS_B = [1.5, 3.5, 1.0, 8.0, 5.25, -2.0]
WAIT_SECONDS = 60


def setUpModule():
    global models, log
    models = ModelFiles()
    # The engine's log lines, from whichever thread, stay off the test output.
    log = captured_fd(1)
    log.__enter__()


def tearDownModule():
    log.__exit__(None, None, None)
    models.close()


def add_predictor():
    predictor, graph = prepared(models.path("add"))
    predictor.get_input_tensors()[0].set_data(A)
    return predictor, predictor.get_output_tensors()[0]


def slow_predictor():
    """A predictor whose run takes long enough (fresh buffers of 16M elements,
    tens of milliseconds at least) to be seen under way."""
    predictor, graph = prepared(models.path("add"))
    for tensor in graph.get_tensors():
        tensor.set_shape([1 << 24])
    return predictor


class CallbackTest(unittest.TestCase):
    def test_called_once_without_arguments_on_another_thread_after_the_run(self):
        predictor, output = add_predictor()
        output.set_data([0] * 6)
        calls = []
        called = threading.Event()

        def callback(*args):
            calls.append((args, threading.get_ident(), output.get_data()))
            called.set()

        self.assertIsNone(predictor.async_run_callback(callback))
        self.assertTrue(called.wait(WAIT_SECONDS))
        self.assertEqual(calls, [((), calls[0][1], A_PLUS_B)])
        self.assertNotEqual(calls[0][1], threading.get_ident())

    def test_none_or_something_not_callable_is_refused_before_any_run(self):
        predictor, output = add_predictor()
        for callback in (None, 42, "print"):
            with self.subTest(callback=callback), self.assertRaises(TypeError):
                predictor.async_run_callback(callback)
        predictor.run()  # not refused as busy: nothing was started

    def test_an_exception_from_the_callback_is_reported_as_unraisable(self):
        predictor, output = add_predictor()
        reported = []
        done = threading.Event()

        def hook(unraisable):
            reported.append((type(unraisable.exc_value), str(unraisable.exc_value), unraisable.object))
            done.set()

        def callback():
            raise KeyError("from the callback")

        saved_hook, sys.unraisablehook = sys.unraisablehook, hook
        try:
            predictor.async_run_callback(callback)
            self.assertTrue(done.wait(WAIT_SECONDS))
        finally:
            sys.unraisablehook = saved_hook
        self.assertEqual(reported, [(KeyError, "'from the callback'", callback)])

    def test_the_predictor_lives_until_the_callback_has_run(self):
        predictor, output = add_predictor()
        called = threading.Event()
        predictor.async_run_callback(called.set)
        del predictor
        gc.collect()
        self.assertTrue(called.wait(WAIT_SECONDS))
        self.assertEqual(output.get_data(), A_PLUS_B)

    def test_a_failed_run_still_calls_back(self):
        predictor, output = add_predictor()
        predictor.get_input_tensors()[0].set_shape([7])
        called = threading.Event()
        with captured_fd(2) as errors:
            predictor.async_run_callback(called.set)
            self.assertTrue(called.wait(WAIT_SECONDS))
        self.assertIn("Add", errors.text)


class FutureTest(unittest.TestCase):
    def test_wait_returns_after_the_run(self):
        predictor, output = add_predictor()
        future = predictor.async_run_future()
        self.assertIsNone(future.wait())
        self.assertTrue(future.done())
        self.assertIsNone(future.wait())
        self.assertEqual(output.get_data(), A_PLUS_B)

    def test_wait_raises_the_runs_exception_each_time(self):
        predictor, output = add_predictor()
        predictor.get_input_tensors()[0].set_shape([7])
        future = predictor.async_run_future()
        for _ in range(2):
            with self.assertRaisesRegex(ValueError, "^Add"):
                future.wait()

    def test_dropping_the_future_waits_for_the_run(self):
        predictor = slow_predictor()
        predictor.async_run_future()
        predictor.run()  # not refused: the dropped future has waited

    def test_the_interpreter_lock_is_free_while_waiting(self):
        predictor = slow_predictor()
        ticks = []
        stop = threading.Event()
        ticker = threading.Thread(target=lambda: [ticks.append(1) for _ in iter(lambda: stop.wait(0.001), True)])
        future = predictor.async_run_future()
        ticker.start()
        before = len(ticks)
        future.wait()
        during = len(ticks) - before
        stop.set()
        ticker.join()
        self.assertGreater(during, 0)

    def test_the_predictor_lives_until_the_run_has_finished(self):
        predictor, output = add_predictor()
        future = predictor.async_run_future()
        del predictor
        gc.collect()
        future.wait()
        self.assertEqual(output.get_data(), A_PLUS_B)


class RunUnderWayTest(unittest.TestCase):
    def test_the_predictor_refuses_more_work_until_the_run_has_finished(self):
        predictor = slow_predictor()
        future = predictor.async_run_future()
        self.assertFalse(future.done(), "the run finished too soon to see it under way")
        for call in (predictor.run, predictor.prepare, predictor.async_run_future,
                     lambda: predictor.async_run_callback(print)):
            with self.subTest(call=call), self.assertRaisesRegex(RuntimeError, "still under way"):
                call()
        future.wait()
        predictor.run()

    def test_a_callback_run_counts_as_under_way(self):
        predictor = slow_predictor()
        called = threading.Event()
        predictor.async_run_callback(called.set)
        with self.assertRaisesRegex(RuntimeError, "still under way"):
            predictor.run()
        self.assertTrue(called.wait(WAIT_SECONDS))


EXIT_DURING_A_RUN = """
import sys, zorvel_capi
graph = zorvel_capi.Graph()
zorvel_capi.load_model(sys.argv[1], graph)
for tensor in graph.get_tensors():
    tensor.set_shape([1 << 24])
predictor = zorvel_capi.Predictor(graph)
predictor.prepare()
predictor.async_run_callback(lambda: print("called back", flush=True))
"""


class InterpreterExitTest(unittest.TestCase):
    def test_leaving_python_with_a_callback_run_under_way_is_orderly(self):
        result = subprocess.run([sys.executable, "-c", EXIT_DURING_A_RUN, models.path("add")],
                                capture_output=True, text=True, timeout=WAIT_SECONDS)
        self.assertEqual((result.returncode, result.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
