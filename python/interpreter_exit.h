#pragma once

// CPython ends a thread that takes the interpreter lock once finalisation has
// begun (pthread_exit, a forced unwind through C++ frames; later versions
// hang the thread instead). In a destructor the unwind aborts the process,
// and a thread that takes the lock for the first time after the interpreter
// is gone uses freed memory. Code that takes the lock where that must not
// happen (a destructor, a thread of the engine) asks first:
//
//   if (may_take_interpreter_lock()) {
//     ... take the lock (at once, or after waiting without it) ...
//     interpreter_lock_taken();
//   } else {
//     ... do not touch Python ...
//   }
//
// A hook run at interpreter exit, before finalisation begins, refuses every
// later request and waits (without the lock) for the threads already granted
// one to hold the lock, so none of them meets a finalising interpreter on its
// way in.
namespace zorvel_python {

// Registers the exit hook; called once, when the module is imported.
void watch_interpreter_exit();

bool may_take_interpreter_lock();
void interpreter_lock_taken();

}  // namespace zorvel_python
