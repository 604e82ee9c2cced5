#pragma once
// Internal errors of the fit-router shell's operations name the shell's source, whichever file of the
// shell's road reports them.

#include "fitter/tarvon/h/tarvon_internal_error.h"

#define FIT_SHELL_INTERNAL_ERROR(text) \
    ::TARVON::report_internal_error((text), "fitter/tarvon/fr/tarvon_fit_router_shell", __LINE__)
