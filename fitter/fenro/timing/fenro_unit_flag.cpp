/*
 * Defines the class-wide enable flag, which starts out false.
 */
#include "fitter/fenro/h/fenro_unit.h"

bool FENRO_UNIT::s_is_enabled = false;
