/*
 * Prices a hop between combinational cells and flip-flops from one base delay, read when
 * initialize succeeds, plus a step per LUT input. When initialize returned false, each lookup
 * misses and reports zero delay.
 */
#include "host/timing/h/csu_table_timing_model.h"

#include "host/device/h/dev_device.h"
#include "host/netlist/h/cdb_atom_types.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/pti_dem.h"

#include <cmath>

bool CSU_TABLE_TIMING_MODEL::initialize(DEV_FAMILY_ENUM, DEV_DEVICE_ENUM device, bool, bool, bool)
{
    const DEV_DEVICE* current = DMGR_UTILITY::get_current_device();
    const PTI_DEM* dem = PTI_DEM::get_instance(nullptr, FDI_CORNER_SLOW);
    m_loaded = current != nullptr && dem != nullptr && current->get_basic_info()->get_device_enum() == device;
    // The DEM value is in seconds, so 1e12 converts it to picoseconds, and rounding keeps a float
    // just below a whole number from losing one.
    m_intra_lab_ps = m_loaded ? static_cast<int>(std::lround(
                                    static_cast<double>(dem->get_delay_value(PTI_DEM::INTRA_LAB_DELAY_VALUE)) * 1e12))
                              : 0;
    return m_loaded;
}

CSU_IC_TIMING_ELEMENT CSU_TABLE_TIMING_MODEL::get_ic_delay(const CSU_IC_TIMING_ELEMENT& key, bool* found) const
{
    const auto logic = [](int type) { return type == CDB_ATOM_LCELL_COMB || type == CDB_ATOM_FF; };
    const bool hit = m_loaded && logic(key.src_type) && logic(key.dst_type) &&
                     (db_is_lut_data_input(key.in_port) || key.in_port == DB_IPORT_DATA_IN);
    if (found != nullptr)
        *found = hit;
    CSU_IC_TIMING_ELEMENT element = key;
    // The step count is the port's distance from DATAA, so DATAA adds nothing and the port two
    // places after it adds two steps.
    const int leim_ps = db_is_lut_data_input(key.in_port) ? LEIM_STEP_PS * (key.in_port - DB_IPORT_DATAA) : 0;
    element.delay_ps = hit ? m_intra_lab_ps + leim_ps : 0;
    return element;
}
