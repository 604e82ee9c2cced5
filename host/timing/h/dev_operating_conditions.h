#pragma once
// Operating conditions of the timing corners of the synthetic device.

#include "host/device/h/dev_constants.h"

struct DEV_VOLTAGE_TEMPERATURE
{
    int millivolts = 0;
    int celsius = 0;

    friend bool operator==(const DEV_VOLTAGE_TEMPERATURE&, const DEV_VOLTAGE_TEMPERATURE&) = default;
};

struct DEV_OPERATING_CONDITIONS
{
    // Slow corner (0): 800 mV, 100 C; fast corner (1): 900 mV, 0 C; any other corner reads as slow.
    static DEV_VOLTAGE_TEMPERATURE get_vt_from_timing_model_enum(int corner);
};
