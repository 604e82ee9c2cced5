/*
 * Hands out the LAB manager pointer, keeps placer data per atom so that it can be saved and
 * restored, and answers LUT arc delays from a table of set values before it asks the timing model
 * of the current device.
 */
#include "host/place/h/fmain_vpr_facade.h"

#include "host/core/h/host_call_log.h"
#include "host/device/h/dev_device.h"
#include "host/timing/h/fdi_timing_model.h"

FMAIN_LAB_MANAGER* FMAIN_VPR_FACADE::get_lab_manager() const
{
    host_call_log_record("FMAIN_VPR_FACADE::get_lab_manager");
    return m_lab_manager;
}

// An atom with no entry yields a value-initialised record, and the lookup adds nothing to the map.
FMAIN_ATOM_PLACER_DATA FMAIN_VPR_FACADE::save_placer_data(const CDB_ATOM_NODE* atom) const
{
    const auto found = m_placer_data.find(atom);
    return found != m_placer_data.end() ? found->second : FMAIN_ATOM_PLACER_DATA{};
}

void FMAIN_VPR_FACADE::restore_placer_data(const CDB_ATOM_NODE* atom, const FMAIN_ATOM_PLACER_DATA& data)
{
    m_placer_data[atom] = data;
}

// A delay stored for the pair (lut_input, output) wins over the model. With no current device, or
// no such arc in the model, the 4 x 2 delays keep their initial values.
FMAIN_LUT_ARC_DELAYS FMAIN_VPR_FACADE::get_lut_delays(int lut_input, int output) const
{
    if (const auto set = m_lut_delays.find({lut_input, output}); set != m_lut_delays.end())
        return set->second;
    FMAIN_LUT_ARC_DELAYS delays{};
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr)
        return delays;
    const auto model = FDI_TIMING_MODEL::get_timing_model(device->get_basic_info()->get_device_enum(),
                                                          DMGR_UTILITY::get_loaded_timing_model_enum(0), 0);
    if (const FDI_CELL_DELAY* arc = model->get_lut_cell_delay(lut_input, output))
        for (int edge = 0; edge < 4; ++edge)
            for (int point = 0; point < 2; ++point)
                delays[edge][point] = arc->get_delay(edge, point);
    return delays;
}
