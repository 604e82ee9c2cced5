/*
 * Turns the properties of a timing model into the key by which the host's corner manager finds
 * parasitic data, and hands the resulting corner to the caller, who owns it.
 */
#include "fitter/tarvon/ostrel_interface/tarvon_dspf_corner.h"

#include "host/device/h/dev_device.h"
#include "host/timing/h/dev_operating_conditions.h"
#include "host/timing/h/dspf_delay_corner.h"
#include "host/timing/h/tdb_timing_model.h"

namespace TARVON {

std::unique_ptr<DSPF_DELAY_CORNER> get_dspf_delay_corner(const TDB_TIMING_MODEL& timing_model)
{
    // The model names its operating corner by an enum, while the lookup wants actual figures.
    const DEV_VOLTAGE_TEMPERATURE vt =
        DEV_OPERATING_CONDITIONS::get_vt_from_timing_model_enum(timing_model.get_corner());
    const DEV_GRADE_REVISION_ENUM grade_revision =
        DMGR_UTILITY::get_grade_revision_enum_for_model(timing_model.get_timing_model_enum());
    return DSPF_DELAY_CORNER_MANAGER::get_dspf_delay_corner_manager()->get_corner(
        timing_model.get_speed_grade(), vt.millivolts, vt.celsius, grade_revision);
}

}  // namespace TARVON
