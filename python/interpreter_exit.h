#pragma once

// What the module does while Python exits.
//
// Callback runs finish first. Python's exit begins by calling the hooks that
// threading runs before it joins the non-daemon threads, then the atexit
// handlers, then finalises. The module hooks into the first step and into
// the second: each waits (without the interpreter lock, Ctrl-C ending the
// wait) until every callback run under way has called its callback, a
// callback that starts a further run extending the wait. So whatever order a
// program imports the module and registers its own handlers in, an atexit
// handler or a __del__ that waits for a callback sees it called, and no
// callback runs while Python finalises.
//
// Then a gate closes. CPython ends a thread that takes the interpreter lock
// once finalisation has begun (pthread_exit, a forced unwind through C++
// frames; later versions hang the thread instead). In a destructor the unwind
// aborts the process, and a thread that takes the lock for the first time
// after the interpreter is gone uses freed memory. Code that takes the lock
// where that must not happen (a destructor, a thread of the engine) asks
// first:
//
//   if (may_take_interpreter_lock()) {
//     ... take the lock (at once, or after waiting without it) ...
//     interpreter_lock_taken();
//   } else {
//     ... do not touch Python ...
//   }
//
// The module's atexit handler closes the gate: it refuses every later request
// and waits (without the lock) for the threads already granted one to hold
// the lock, so none of them meets a finalising interpreter on its way in.
// Callback runs are refused from then on, since their callbacks could no
// longer be called; so are callback runs that daemon threads start once the
// exit has begun, which could otherwise keep it waiting for ever.
namespace zorvel_python {

// Registers the exit hooks; called once, when the module is imported.
void watch_interpreter_exit();

// A callback run counts from callback_run_starting, which throws
// std::runtime_error where it is refused (see above), until its callback has
// returned or been left uncalled: then callback_run_ended, once.
void callback_run_starting();
void callback_run_ended();

// Marks the calling thread as one that calls a Python callback: runs that it
// starts are part of the wait at exit. For the lifetime of the object.
class CallingBack {
 public:
  CallingBack();
  ~CallingBack();
  CallingBack(const CallingBack&) = delete;
  CallingBack& operator=(const CallingBack&) = delete;
};

bool may_take_interpreter_lock();
void interpreter_lock_taken();

}  // namespace zorvel_python
