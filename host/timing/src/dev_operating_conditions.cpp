/*
 * Maps corner 1 to 900 and 0, others to 800 and 100.
 */
#include "host/timing/h/dev_operating_conditions.h"

DEV_VOLTAGE_TEMPERATURE DEV_OPERATING_CONDITIONS::get_vt_from_timing_model_enum(int corner)
{
    if (corner == 1)
        return {900, 0};
    return {800, 100};
}
