/*
 * Builds a timing model from a kind and the current device's speed grade, and describes it as text
 * for debugging.
 */
#include "host/timing/h/tdb_timing_model.h"

#include "host/device/h/dev_device.h"

TBLD_TIMING_MODEL::TBLD_TIMING_MODEL(DEV_TIMING_MODEL_ENUM model, DEV_SPEED_ENUM speed_grade)
    : m_model(model), m_speed_grade(speed_grade)
{
}

TBLD_TIMING_MODEL::~TBLD_TIMING_MODEL() = default;

std::shared_ptr<const TDB_TIMING_MODEL> TDB_TIMING_MODEL::create_default_timing_model(const CMP_FACADE*, int kind, bool)
{
    // Without a current device the speed falls back to 0. Kind 1 selects model 1, and every other
    // kind selects model 0.
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DEV_SPEED_ENUM speed =
        device != nullptr ? DEV_PART_MANAGER::get_speed_of(device->get_basic_info()->get_part_enum()) : 0;
    return std::make_shared<const TDB_TIMING_MODEL>(kind == 1 ? 1 : 0, speed);
}

std::string TDB_TIMING_MODEL::get_debug_string() const
{
    return "model " + std::to_string(get_timing_model_enum()) + " speed " + std::to_string(get_speed_grade());
}
