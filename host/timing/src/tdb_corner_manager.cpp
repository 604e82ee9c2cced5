/*
 * Fetches the timing model of the current corner, records erased corners by model enum, and names
 * corner 1 "fast" and any other number "slow".
 */
#include "host/timing/h/tdb_corner_manager.h"

#include "host/timing/h/tdb_timing_model.h"

std::shared_ptr<const TDB_TIMING_MODEL> TDB_CORNER_MANAGER::get_current_corner() const
{
    return TDB_TIMING_MODEL::create_default_timing_model(nullptr, m_current, false);
}

std::string TDB_CORNER_MANAGER::get_corner_string(int corner)
{
    return corner == 1 ? "fast" : "slow";
}

void TDB_CORNER_MANAGER::erase_corner(const TDB_TIMING_MODEL& model)
{
    m_erased.insert(model.get_timing_model_enum());
}
