/*
 * Hands out the contexts the environment was built with and answers grid questions about the
 * current device. The contexts are borrowed pointers returned as they are, null included, whereas
 * the delay-annotation utility is created here and owned by the environment. Most accessors
 * defined here first add their name to the host call log, so calling one has a visible effect on
 * tests that check call order.
 */
#include "host/fitcc/h/fitcc_env.h"

#include "host/core/h/host_call_log.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/netlist/h/cdb_chip_db_entry.h"

CDB_CHIP_DB_ENTRY* FITCC_ENV::get_chip_db_entry() const
{
    host_call_log_record("FITCC_ENV::get_chip_db_entry");
    return m_contexts.chip_db_entry;
}

CDB_ATOM_NETLIST* FITCC_ENV::get_atom_netlist() const
{
    // Unlike its neighbours this adds no log entry, and it tolerates a missing chip database entry
    // by answering null.
    return m_contexts.chip_db_entry != nullptr ? m_contexts.chip_db_entry->get_atom_netlist() : nullptr;
}

CMP_FACADE* FITCC_ENV::get_cmp() const
{
    host_call_log_record("FITCC_ENV::get_cmp");
    return m_contexts.cmp;
}

FITCC_DESIGN* FITCC_ENV::get_design() const
{
    host_call_log_record("FITCC_ENV::get_design");
    return m_contexts.design;
}

DEV_FAMILY_ENUM FITCC_ENV::get_base_family_code() const
{
    host_call_log_record("FITCC_ENV::get_base_family_code");
    return m_contexts.base_family;
}

AMM_ATOM_MOD_UTILITY* FITCC_ENV::get_algorithm_independent_amu() const
{
    host_call_log_record("FITCC_ENV::get_algorithm_independent_amu");
    return m_contexts.amm_utility;
}

void FITCC_ENV::run_u2b2(TDC_ATOM_NETLIST_TAINT_MANAGER*)
{
    // The suffix tells this overload from the longer one in the log.
    host_call_log_record("FITCC_ENV::run_u2b2(taint)");
}

void FITCC_ENV::run_u2b2(bool, const std::set<std::uint32_t>&, const std::set<std::uint32_t>&,
                         CDB_RE_ROUTING_INCREMENTAL_DB*, std::set<std::uint32_t>&, void*, bool)
{
    host_call_log_record("FITCC_ENV::run_u2b2");
}

void FITCC_ENV::run_u2b2_postfit()
{
    host_call_log_record("FITCC_ENV::run_u2b2_postfit");
}

FITCC_TDC_UTILITY* FITCC_ENV::get_tdc_utility_or_create_if_necessary(
    int, int, const std::vector<FITCC_TDC_UTILITY::MODEL>& models, bool, bool, bool, bool, bool, bool)
{
    host_call_log_record("FITCC_ENV::get_tdc_utility_or_create_if_necessary");
    // Only the first request's models count; later callers get the same object whatever they pass,
    // and must not delete it.
    if (!m_tdc_utility)
        m_tdc_utility = std::make_unique<FITCC_TDC_UTILITY>(models);
    return m_tdc_utility.get();
}

FITCC_ENV* FITAPI_FITCC::get_ptr_to_fitcc_env()
{
    host_call_log_record("FITAPI_FITCC::get_ptr_to_fitcc_env");
    return FITCC_ENV::get_env();
}

namespace
{
// Looks the device up afresh on each call, so the grid answers follow a change of current device;
// without a device it gives null, which each caller turns into its own default.
const DYGR_PLACE_INFO* current_place_info()
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return device != nullptr ? device->get_dygr_die_info()->get_place_info() : nullptr;
}
} // namespace

int FITCC_DEVICE::get_nx()
{
    const DYGR_PLACE_INFO* place = current_place_info();
    return place != nullptr ? place->get_num_columns() : 0;
}

int FITCC_DEVICE::get_ny()
{
    const DYGR_PLACE_INFO* place = current_place_info();
    return place != nullptr ? place->get_num_rows() : 0;
}

DEV_ELEMENT_ENUM FITCC_DEVICE::get_physical_location_type(int x, int y)
{
    const DYGR_PLACE_INFO* place = current_place_info();
    if (place == nullptr)
        return DEV_ELEMENT_GENERIC;
    const std::span<const DYGR_PLACE_BLOCK> blocks = place->get_place_blocks_at(x, y);
    // LAB cells win over whatever block comes first at the tile, so the whole list is scanned
    // before falling back: a tile listing another element and then an MLABCELL answers MLABCELL.
    for (const DYGR_PLACE_BLOCK& block : blocks)
        if (block.get_element_enum() == DEV_ELEMENT_LABCELL || block.get_element_enum() == DEV_ELEMENT_MLABCELL)
            return block.get_element_enum();
    // The empty test must come first, since front() on an empty span is undefined.
    return blocks.empty() ? DEV_ELEMENT_GENERIC : blocks.front().get_element_enum();
}
