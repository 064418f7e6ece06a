"""Runs on the engine's own thread: async_run_callback and async_run_future."""

import gc
import os
import signal
import subprocess
import sys
import threading
import time
import unittest
import weakref

import zorvel_capi
from support import ModelFiles, capsule_address, captured_fd, ending, loaded, prepared, run_scripts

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


def long_predictor():
    """A predictor whose run takes most of a second: long enough for a signal
    to arrive while Python waits for it."""
    predictor = slow_predictor()
    for _ in range(19):
        predictor.prepare()
    return predictor


def busy_graph():
    """The reshape model, its input grown to 6M elements, and a predictor on it
    whose run goes through the graph four times: long enough for a test to
    call everything that a run under way must refuse."""
    predictor, graph = prepared(models.path("reshape"))
    for _ in range(3):
        predictor.prepare()
    graph.get_tensors()[0].set_shape([3 << 21])
    return predictor, graph


def start_future_run(predictor):
    future = predictor.async_run_future()
    return future.done, future.wait


def start_callback_run(predictor):
    called = threading.Event()
    predictor.async_run_callback(called.set)
    return called.is_set, lambda: called.wait(WAIT_SECONDS)


ASYNC_STARTS = {"future": start_future_run, "callback": start_callback_run}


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

    def test_a_future_kept_on_its_own_predictor_is_collected_with_it(self):
        class Keeping(zorvel_capi.Predictor):
            pass

        alive = []
        for waited in (True, False) * 50:
            predictor = Keeping(loaded(models.path("add")))
            predictor.prepare()
            predictor.pending = predictor.async_run_future()
            if waited:
                predictor.pending.wait()
            alive.append(weakref.ref(predictor))
        del predictor
        gc.collect()
        self.assertEqual([ref for ref in alive if ref() is not None], [])

    def test_ctrl_c_ends_the_wait_and_the_run_goes_on(self):
        predictor = long_predictor()
        future = predictor.async_run_future()
        waiting = threading.Event()

        def interrupt_the_wait():
            waiting.wait()
            time.sleep(0.02)
            os.kill(os.getpid(), signal.SIGINT)

        # The signal is sent only once the main thread is at the wait, so that
        # on a loaded machine it cannot land outside the block that expects it.
        interrupt = threading.Thread(target=interrupt_the_wait)
        interrupt.start()
        started = time.monotonic()
        with self.assertRaises(KeyboardInterrupt):
            waiting.set()
            future.wait()
        interrupted = time.monotonic() - started
        interrupt.join()
        self.assertFalse(future.done(), "the run finished too soon to see it under way")
        future.wait()
        # Without the handlers running during the wait, the interrupt would
        # come only when the run had ended.
        self.assertLess(interrupted, (time.monotonic() - started) / 2)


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

    def test_nothing_else_may_run_prepare_or_rebind_what_the_run_uses(self):
        for start_name, start in ASYNC_STARTS.items():
            predictor, graph = busy_graph()
            other = zorvel_capi.Predictor(graph)
            other.prepare()
            node = graph.get_nodes()[0]
            elsewhere = zorvel_capi.Graph()  # a graph of its own that holds the node too
            for _ in range(3):
                elsewhere.add_tensor([1], None)
            elsewhere.add_node(node, [0, 1], [2], {})
            graph.add_node(node, [0, 1], [2], {})  # bound back to this graph's tensors
            sharing = zorvel_capi.Predictor(elsewhere)
            calls = {
                "run": other.run,
                "prepare": other.prepare,
                "async_run_future": other.async_run_future,
                "async_run_callback": lambda: other.async_run_callback(print),
                "a run sharing a node": sharing.run,
                "load_model": lambda: zorvel_capi.load_model(models.path("add"), graph),
                "add_node": lambda: graph.add_node(node, [0, 1], [2], {}),
                "add_node elsewhere": lambda: elsewhere.add_node(node, [0, 1], [2], {}),
            }
            done, wait = start(predictor)
            for name, call in calls.items():
                with self.subTest(start_name, call=name), self.assertRaisesRegex(RuntimeError, "still under way"):
                    call()
            self.assertFalse(done(), "the run finished too soon to see it under way")
            wait()
            other.run()
            self.assertEqual((len(graph.get_nodes()), len(elsewhere.get_nodes())), (2, 1))

    def test_the_runs_tensors_refuse_python_calls_until_it_has_finished(self):
        for start_name, start in ASYNC_STARTS.items():
            predictor, graph = busy_graph()
            x, target, out = graph.get_tensors()
            tensors = {"input": x, "reshape target": target, "output": out}
            buffers = {"input": x.get_buffer(), "reshape target": target.get_buffer()}
            calls = {
                "set_shape": lambda tensor: tensor.set_shape([1]),
                "get_shape": lambda tensor: tensor.get_shape(),
                "get_size": lambda tensor: tensor.get_size(),
                "get_buffer": lambda tensor: tensor.get_buffer(),
                "set_data": lambda tensor: tensor.set_data([0]),
                "get_data": lambda tensor: tensor.get_data(),
            }
            done, wait = start(predictor)
            for tensor_name, tensor in tensors.items():
                for name, call in calls.items():
                    with self.subTest(start_name, tensor=tensor_name, call=name), \
                         self.assertRaisesRegex(RuntimeError, "still under way"):
                        call(tensor)
            for name, buffer in buffers.items():
                with self.subTest(start_name, capsule=name), self.assertRaisesRegex(RuntimeError, "buffer"):
                    zorvel_capi.Graph().add_tensor([1], buffer)
            # What the run does not use stays free: a tensor added to its graph now, a graph's lists.
            graph.add_tensor([2], None)
            graph.get_tensors()[3].set_data([1, 2])
            graph.set_outputs(graph.get_outputs())
            self.assertFalse(done(), "the run finished too soon to see it under way")
            wait()
            self.assertEqual(out.get_shape(), [3, 1 << 21])
            self.assertEqual(capsule_address(x.get_buffer()), capsule_address(buffers["input"]))

    def test_predictors_on_separate_graphs_run_at_once(self):
        first, second = slow_predictor(), slow_predictor()
        futures = [first.async_run_future(), second.async_run_future()]
        self.assertFalse(futures[0].done(), "the run finished too soon to see it under way")
        for future in futures:
            future.wait()

    def test_a_callback_run_counts_as_under_way(self):
        predictor = slow_predictor()
        called = threading.Event()
        predictor.async_run_callback(called.set)
        with self.assertRaisesRegex(RuntimeError, "still under way"):
            predictor.run()
        self.assertTrue(called.wait(WAIT_SECONDS))


# The faults of two runs at once over one graph: the second run freeing the
# reshape output that the first is replacing, and Python reading it meanwhile.
# Each call either runs (the first run has finished) or raises RuntimeError.
RUNS_AT_ONCE = """
import sys, zorvel_capi
graph = zorvel_capi.Graph()
zorvel_capi.load_model(sys.argv[1], graph)
first, second = zorvel_capi.Predictor(graph), zorvel_capi.Predictor(graph)
first.prepare()
second.prepare()
first.get_input_tensors()[0].set_shape([3 << 18])
output = first.get_output_tensors()[0]
for call in (second.run, output.get_data, output.get_shape) * 4:
    future = first.async_run_future()
    try:
        call()
    except RuntimeError:
        pass
    future.wait()
print(output.get_shape())
"""


class RunsAtOnceTest(unittest.TestCase):
    def test_the_reproducers_end_normally(self):
        # Without the guard most of these processes ended with SIGSEGV.
        repeats = 16
        results = run_scripts([(RUNS_AT_ONCE, [models.path("reshape")])] * repeats)
        self.assertEqual([(ending(result), result.stdout.splitlines()[-1:]) for result in results],
                         [("exit 0", [f"[3, {1 << 18}]"])] * repeats)


# Each script ends Python while the engine or the module has a thread of its
# own under way; argv[1] is the add model.
PREDICTOR = """
import sys, threading, time, zorvel_capi
graph = zorvel_capi.Graph()
zorvel_capi.load_model(sys.argv[1], graph)
predictor = zorvel_capi.Predictor(graph)
predictor.prepare()
def grow(elements):
    for tensor in graph.get_tensors():
        tensor.set_shape([elements])
"""

# An application's atexit handler that waits for its outstanding inference.
WAITS_AT_EXIT = """
import atexit, threading
called = threading.Event()
atexit.register(lambda: print("called back" if called.wait(30) else "not called", flush=True))
"""

DAEMON_LOOP = """
grow(1 << 18)
looping = threading.Event()
def loop():
    while True:
        {}
        looping.set()
threading.Thread(target=loop, daemon=True).start()
looping.wait()
"""

# name: (script, how the process ends, its last line on standard output or
# None where that is only log lines)
EXITS = {
    "a callback run under way": (PREDICTOR + """
grow(1 << 24)
predictor.async_run_callback(lambda: print("called back", flush=True))
""", "exit 0", "called back"),
    # The callback thread is inside Python, between two holds of the lock.
    "in the callback": (PREDICTOR + """
started = threading.Event()
def callback():
    started.set()
    time.sleep(0.001)
predictor.async_run_callback(callback)
started.wait()
""", "exit 0", None),
    # Python runs atexit handlers in reverse order: a handler registered
    # before the module's import runs after the module's own handler.
    "an atexit handler registered before a lazy import waits for a callback": (
        WAITS_AT_EXIT + PREDICTOR + "predictor.async_run_callback(called.set)\n", "exit 0", "called back"),
    "an atexit handler registered after the import waits for a callback": (
        PREDICTOR + WAITS_AT_EXIT + "predictor.async_run_callback(called.set)\n", "exit 0", "called back"),
    "a __del__ waits for a callback": (PREDICTOR + """
class Waiter:
    def __init__(self):
        self.called = threading.Event()
    def __del__(self):
        print("called back" if self.called.wait(30) else "not called", flush=True)
waiter = Waiter()
predictor.async_run_callback(waiter.called.set)
""", "exit 0", "called back"),
    "a callback writes to standard error": (PREDICTOR + """
def callback():
    for i in range(1000):
        print("line", i, file=sys.stderr)
predictor.async_run_callback(callback)
""", "exit 0: line 999", None),
    "callbacks start further runs": ("""
import atexit
runs = []
atexit.register(lambda: print("runs", len(runs), flush=True))
""" + PREDICTOR + """
def again():
    runs.append(1)
    if len(runs) < 5:
        predictor.async_run_callback(again)
predictor.async_run_callback(again)
""", "exit 0", "runs 5"),
    # Refused once the exit has begun, so that the exit does not wait for it.
    "a daemon thread starts callback runs": (PREDICTOR + DAEMON_LOOP.format("""
        called = threading.Event()
        try:
            predictor.async_run_callback(called.set)
        except RuntimeError:
            return
        called.wait()"""), "exit 0", None),
    # A daemon thread drops each future at once (its destructor waits), or waits for it.
    "a future dropped by a daemon thread": (PREDICTOR + DAEMON_LOOP.format("predictor.async_run_future()"),
                                            "exit 0", None),
    "a daemon thread waiting for a future": (PREDICTOR + DAEMON_LOOP.format("predictor.async_run_future().wait()"),
                                             "exit 0", None),
    "a future run, its future collected at exit": (PREDICTOR + """
grow(1 << 22)
future = predictor.async_run_future()
""", "exit 0", None),
}

# Ctrl-C half a second into the exit's wait for a callback that would take 20 s.
INTERRUPTED_EXIT = PREDICTOR + """
import os, signal
predictor.async_run_callback(lambda: time.sleep(20))
interrupt = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
interrupt.daemon = True
interrupt.start()
"""


class InterpreterExitTest(unittest.TestCase):
    def test_leaving_python_while_a_module_thread_is_under_way_ends_normally(self):
        # Without care each of these hung or ended with an abort in many runs;
        # the repeats catch the rarer timings.
        repeats = 12
        runs = [(script, [models.path("add")]) for script, _, _ in EXITS.values() for _ in range(repeats)]
        results = run_scripts(runs)
        seen = {name: [(ending(result), result.stdout.splitlines()[-1:] if last else None)
                       for result in results[i * repeats:(i + 1) * repeats]]
                for i, (name, (_, _, last)) in enumerate(EXITS.items())}
        expected = {name: [(end, [last] if last else None)] * repeats for name, (_, end, last) in EXITS.items()}
        self.assertEqual(seen, expected)

    def test_ctrl_c_ends_the_wait_for_callbacks_at_exit(self):
        started = time.monotonic()
        results = run_scripts([(INTERRUPTED_EXIT, [models.path("add")])] * 3)
        self.assertLess(time.monotonic() - started, 10)
        for result in results:
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("KeyboardInterrupt", result.stderr)
            self.assertNotIn("Fatal", result.stderr)


if __name__ == "__main__":
    unittest.main()
