#pragma once
// Table timing model of short connections, keyed by what drives and what is driven. The synthetic device's
// table holds one figure, the intra-LAB delay of the delay estimation model (slow corner, max rise), for a
// LUT or register output driving a LUT data input or a register data input; a LUT data input adds
// LEIM_STEP_PS per input after the first (DATAA + 0, DATAB + 5, ...).

#include "host/device/h/dev_constants.h"

struct CSU_IC_TIMING_ELEMENT
{
    int src_type = 0;  // atom basic type of the driver
    int out_usage = 0; // output port type
    int dst_type = 0;  // atom basic type of the sink
    int in_port = 0;   // input port type
    int delay_ps = 0;
};

class CSU_TABLE_TIMING_MODEL
{
public:
    static constexpr int LEIM_STEP_PS = 5;

    virtual ~CSU_TABLE_TIMING_MODEL() = default;

    // Reads the current device; false (and an empty table) when `device` is not the current device.
    bool initialize(DEV_FAMILY_ENUM family, DEV_DEVICE_ENUM device, bool, bool, bool);
    // The table entry of the key (its delay filled in); `found` (when given) tells whether the table holds one.
    CSU_IC_TIMING_ELEMENT get_ic_delay(const CSU_IC_TIMING_ELEMENT& key, bool* found) const;

private:
    int m_intra_lab_ps = 0;
    bool m_loaded = false;
};
