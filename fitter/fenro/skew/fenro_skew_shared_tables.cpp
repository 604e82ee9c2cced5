/*
 * Holds the one set of skew tables shared by the process, built on the first call to shared.
 */
#include "fitter/fenro/h/fenro_skew_shared_tables.h"

FENRO_SKEW_SHARED_TABLES& FENRO_SKEW_SHARED_TABLES::shared()
{
    static FENRO_SKEW_SHARED_TABLES tables;
    return tables;
}

void FENRO_SKEW_SHARED_TABLES::Clear()
{
    clock_values.Clear();
    sinks.Clear();
    slots.Clear();
    delays.Clear();
    row_clock_regions.Clear();
}
