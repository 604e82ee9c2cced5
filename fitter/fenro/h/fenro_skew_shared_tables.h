#pragma once
// The skew tables every skew object of the process shares. A plan runs one skew object per timing domain, and
// only the run that finds the refresh pending prepares them (initial skews, calibration, row-clock regions);
// the later steps go on from what the earlier ones modelled, and the plan's last skew step commits and then
// clears them (ClearSkewTables). In the ideal flow the modelled skews exist only here and on the clock edges,
// so a table per object would lose every step but the last object's at the commit.

#include "fitter/fenro/h/fenro_row_clock_regions.h"
#include "fitter/fenro/h/fenro_skew_clock_values.h"
#include "fitter/fenro/h/fenro_skew_delays.h"
#include "fitter/fenro/h/fenro_skew_locations.h"
#include "fitter/fenro/h/fenro_skew_slots.h"

struct FENRO_SKEW_SHARED_TABLES
{
    FENRO_SKEW_CLOCK_VALUES clock_values;
    FENRO_SKEW_SLOTS slots;
    FENRO_SKEW_LOCATION_SINKS sinks;
    FENRO_SKEW_DELAYS delays;
    FENRO_ROW_CLOCK_REGIONS row_clock_regions;

    // Single-threaded, like every skew run.
    static FENRO_SKEW_SHARED_TABLES& shared();
    void Clear();
};
