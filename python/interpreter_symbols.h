#pragma once

// The module is built for CPython 3.13 alone, yet an older interpreter must be
// able to load it as far as the import-time version check, which refuses that
// interpreter with its own message instead of the dynamic loader's "undefined
// symbol". These functions are new in 3.13, and pybind11 refers to them for
// its thread-state lookup, its dict lookups and the instance dicts of its
// objects: referenced weakly, they need not exist until the check has passed,
// and every interpreter that passes it has them.
// Include in every source of the module before anything else from Python.
#include <Python.h>

#pragma weak PyThreadState_GetUnchecked
#pragma weak PyDict_GetItemStringRef
#pragma weak PyObject_ClearManagedDict
#pragma weak PyObject_VisitManagedDict
