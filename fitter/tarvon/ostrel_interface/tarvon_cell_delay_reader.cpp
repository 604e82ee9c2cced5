/*
 * Folds the edge delays of a cell at two operating points, for one power tile setting, into a
 * single minimum and maximum delay in picoseconds.
 */
#include "fitter/tarvon/ostrel_interface/tarvon_cell_delay_reader.h"

#include <algorithm>

#include "host/timing/h/fdi_timing_model.h"

namespace TARVON {

MINMAX_DELAY read_cell_delay(const FDI_CELL_DELAY& delay, int power_tile_setting)
{
    constexpr int FAST = 0;
    constexpr int SLOW = 1;
    const auto ps = [&](int edge, int point) {
        return seconds_to_picos(delay.get_delay(edge, point, power_tile_setting));
    };
    // The order is rise minimum, fall minimum, rise maximum, fall maximum. Fast rising edges of 41
    // and 38 ps give 38.
    return {std::min(ps(0, FAST), ps(2, FAST)), std::min(ps(1, FAST), ps(3, FAST)), std::max(ps(0, SLOW), ps(2, SLOW)),
            std::max(ps(1, SLOW), ps(3, SLOW))};
}

}  // namespace TARVON
