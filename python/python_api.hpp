// The one include of the Python and NumPy C headers for every file of the extension module.
// NumPy's function table is shared under one symbol; only the file that defines
// ORVELLE_IMPORTS_NUMPY (the module initialiser) owns it, every other file refers to it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define PY_ARRAY_UNIQUE_SYMBOL Orvelle_ARRAY_API
#ifndef ORVELLE_IMPORTS_NUMPY
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>
