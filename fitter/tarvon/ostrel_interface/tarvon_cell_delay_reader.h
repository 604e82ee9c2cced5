#pragma once

#include "fitter/tarvon/h/tarvon_delay.h"

class FDI_CELL_DELAY;

namespace TARVON {

// A cell delay of the timing model as four picosecond fields: the minimum of the two rising edges (0, 2) and
// of the two falling edges (1, 3) at the fast point, their maximum at the slow point, each truncated as
// `seconds_to_picos` does, so that every reader of one delay gets the same picoseconds.
MINMAX_DELAY read_cell_delay(const FDI_CELL_DELAY& delay, int power_tile_setting);

}  // namespace TARVON
