/*
 * Estimates the delay of a connection from its driver to one input, in picoseconds. The
 * constructor fixes the source of the numbers by strategy: a table model keyed on atom and port
 * types, or the PTI_DEM estimator fed with coordinates and packing facts. estimate_ic_delay is the
 * entry point; it tries the table model, then the fixed delays in m_fdi_delays, then the
 * estimator. Results come back as one summary delay plus four separate values.
 */
#include "fitter/fenro/h/fenro_anno.h"

#include "fitter/fenro/h/fenro_dem_callbacks.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_unit.h"
#include "host/device/h/dev_device.h"
#include "host/fitcc/h/cmp_facade.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/place/h/lblk_ale.h"
#include "host/timing/h/csu_table_timing_model.h"
#include "host/timing/h/pti_dem.h"
#include "host/timing/h/pti_dem_misc.h"

#include <algorithm>
#include <cmath>

namespace
{
// The family whose register data inputs always ask the ALE whether they are dedicated.
constexpr DEV_FAMILY_ENUM FAMILY_ALE_DATA_IN = 54;

bool is_lut_or_ff(const CDB_ATOM_NODE* atom)
{
    return atom->is_lcell_comb() || atom->is_ff();
}

std::int32_t round_lab_coordinate(float value)
{
    // Adding a half and truncating rounds to the nearest whole number for coordinates from zero
    // up: 3.5 becomes 4.
    return static_cast<std::int32_t>(value + 0.5f);
}

std::int32_t to_ps(float seconds)
{
    return static_cast<std::int32_t>(std::roundf(seconds * 1e12f));
}

FMAIN_LAB_MANAGER* design_lab_manager()
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    return design != nullptr ? design->get_lab_mgr() : nullptr;
}
} // namespace

FENRO_ANNO::FENRO_ANNO(const CMP_FACADE* cmp, TDB_NETLIST* tdb_netlist, FENRO_STRATEGY_TYPE strategy)
    : m_tdb_netlist(tdb_netlist), m_strategy(strategy)
{
    m_use_curr_anno = FENRO_KEYS::USE_CURRENT_ANNO.read();
    m_show_anno = FENRO_KEYS::SHOW_ANNO.read();
    m_family = cmp != nullptr ? cmp->get_device_family_code() : DEV_FAMILY_INVALID;
    switch (strategy)
    {
    case FENRO_STRATEGY_POST_QUENCH:
        m_preserve_kelo = fenro_is_alm_family(m_family);
        // Four separate delays are the fallback here for families other than FAMILY_ALE_DATA_IN.
        m_anno_4_delays = FENRO_KEYS::ANNO_4_DELAYS.read_or(m_family != FAMILY_ALE_DATA_IN);
        break;
    case FENRO_STRATEGY_POST_APL_BLE:
        if (fenro_is_alm_family(m_family))
            m_preserve_kelo = FENRO_KEYS::ANNO_PRE_APL_PRESERVE_KELO.read();
        break;
    case FENRO_STRATEGY_PRE_APL_BLE: {
        m_use_curr_anno = false;
        m_use_table_model = true;
        m_tobel_lut_input = FENRO_KEYS::TOBEL_LUT_INPUT.read();
        FENRO_ASSERT(!m_timing_model);
        m_timing_model = std::make_unique<CSU_TABLE_TIMING_MODEL>();
        const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        const DEV_DEVICE_ENUM device_enum = device != nullptr ? device->get_basic_info()->get_device_enum() : -1;
        m_timing_model->initialize(m_family, device_enum, false, false, false);
        // Returning here skips the PTI_DEM block below, so that setting can't replace the table
        // model for this strategy.
        return;
    }
    default: break;
    }
    if (FENRO_KEYS::PTI_DEM.read())
    {
        m_pti_dem = PTI_DEM::get_instance(cmp, 0);
        FENRO_ASSERT(m_pti_dem);
        // Estimates replace the current annotation, except in the recompile fixup below, which
        // switches it back on. This line must therefore come before that block.
        m_use_curr_anno = false;
        if (RAPID_RECOMPILE_OP::is_recompile_place_fixup_fenro())
        {
            m_use_min_delta = FENRO_KEYS::ANNO_USE_MIN_DELTA.read();
            // The fixup asks for the split by m_anno_rf instead of four separate delays.
            m_anno_4_delays = false;
            m_use_curr_anno = true;
            m_anno_rf = true;
        }
    }
}

FENRO_ANNO::~FENRO_ANNO() = default;

// Returns the rounded mean of entries 2 and 3 whichever form is filled in. With 300, 350, 400 and
// 500 ps, the result is 450 and delays holds {400, 400, 500, 500} for anno_rf, {400, 300, 500,
// 350} for anno_4_delays, or four times 450. anno_rf wins when both flags are set.
std::int32_t FENRO_ANNO::convert_model_delays(const std::array<float, 4>& seconds, bool anno_rf, bool anno_4_delays,
                                              FENRO_4_DELAYS& delays)
{
    const std::int32_t mean = static_cast<std::int32_t>(std::roundf((seconds[2] + seconds[3]) * 0.5f * 1e12f));
    if (anno_rf)
        delays = {to_ps(seconds[2]), to_ps(seconds[2]), to_ps(seconds[3]), to_ps(seconds[3])};
    else if (anno_4_delays)
        delays = {to_ps(seconds[2]), to_ps(seconds[0]), to_ps(seconds[3]), to_ps(seconds[1])};
    else
        delays = {mean, mean, mean, mean};
    return mean;
}

// Uses types and ports alone, so placement has no effect on the result. The driver is not tested
// for null because estimate_ic_delay has already done so.
std::int32_t FENRO_ANNO::estimate_from_table(const FENRO_DELAY_HINT& hint, FENRO_4_DELAYS& delays) const
{
    const CDB_ATOM_OTERM* driver = hint.iterm->get_source(CDB_TRAVERSE::FLATTEN);
    const CDB_ATOM_NODE* sink = hint.iterm->get_my_node();
    const CDB_ATOM_NODE* source = driver->get_my_node();
    if (sink == nullptr || source == nullptr)
    {
        delays = {};
        return 0;
    }
    CSU_IC_TIMING_ELEMENT key;
    key.src_type = source->get_basic_type();
    key.out_usage = driver->get_any_usage_as();
    key.dst_type = sink->get_basic_type();
    key.in_port = hint.iterm->get_port_type();
    // A setting of 0 or more makes each LUT data input count as one chosen input: 2 turns
    // DB_IPORT_DATAA up to DB_IPORT_DATAF into DB_IPORT_DATAA + 2. A negative setting keeps the
    // real port.
    if (m_tobel_lut_input >= 0 && sink->is_lcell_comb() && key.in_port >= DB_IPORT_DATAA &&
        key.in_port <= DB_IPORT_DATAF)
        key.in_port = DB_IPORT_DATAA + m_tobel_lut_input;
    const std::int32_t delay = m_timing_model->get_ic_delay(key, nullptr).delay_ps;
    delays = {delay, delay, delay, delay};
    return delay;
}

// Looks the connection up in the sink ALE's list of dedicated connections. Whenever the ALE can't
// answer, the caller's packing guess in fallback is returned.
bool FENRO_ANNO::is_dedicated_in_ale(const FENRO_DELAY_HINT& hint, bool fallback) const
{
    FMAIN_LAB_MANAGER* labs = design_lab_manager();
    if (labs == nullptr || hint.src_lab < 0 || hint.dst_lab < 0 || hint.src_ale < 0 || hint.dst_ale < 0)
        return fallback;
    const CDB_ATOM_NODE* src = hint.iterm->get_source(CDB_TRAVERSE::FLATTEN)->get_my_node();
    const CDB_ATOM_NODE* dst = hint.iterm->get_my_node();
    // On this family a register data input is looked up even when its source sits in another ALE.
    // Otherwise just a LUT and register pair within one ALE is worth asking about.
    const bool data_in_on_family =
        m_family == FAMILY_ALE_DATA_IN && dst->is_ff() && hint.iterm->is_used_as(DB_IPORT_DATA_IN);
    const bool lut_ff_pair = (dst->is_ff() && src->is_lcell_comb()) || (dst->is_lcell_comb() && src->is_ff());
    const bool same_ale = hint.src_lab == hint.dst_lab && hint.src_ale == hint.dst_ale;
    if (!data_in_on_family && !(lut_ff_pair && same_ale))
        return fallback;
    LBLK_ALE* ale = labs->get_ale(hint.dst_lab, hint.dst_ale);
    // The list is only meaningful for an up-to-date, legal ALE, so it is refreshed first. This
    // changes the lab manager's state although the method is const.
    if (labs->is_ale_stale(hint.dst_lab, hint.dst_ale) || (ale != nullptr && !ale->is_legal()))
        labs->update_ale(hint.dst_lab, hint.dst_ale);
    if (ale == nullptr || !ale->is_legal())
        return fallback;
    const auto& dedicated = ale->get_dedicated_connections();
    return std::find(dedicated.begin(), dedicated.end(), hint.iterm) != dedicated.end();
}

// A fixed delay stored under the all-zero coordinate key takes priority over the estimator's
// value. With neither, the result is 0.
std::int32_t FENRO_ANNO::get_intra_lab_delay() const
{
    const auto fixed = m_fdi_delays.find(FDI_KEY(0, 0, 0, 0));
    if (fixed != m_fdi_delays.end())
        return fixed->second;
    if (m_pti_dem == nullptr)
        return 0;
    return static_cast<std::int32_t>(std::roundf(m_pti_dem->get_delay_value(PTI_DEM::INTRA_LAB_DELAY_VALUE) * 1e12F));
}

std::int32_t FENRO_ANNO::estimate_ic_delay(const FENRO_DELAY_HINT& hint, FENRO_4_DELAYS& delays) const
{
    // A missing input is an error of the caller, while an input without a driver is normal and
    // costs nothing.
    if (hint.iterm == nullptr)
        FENRO_INTERNAL_ERROR("delay_hint.iterm");
    const CDB_ATOM_OTERM* driver = hint.iterm->get_source(CDB_TRAVERSE::FLATTEN);
    if (driver == nullptr)
    {
        delays = {};
        return 0;
    }
    if (m_use_table_model)
        return estimate_from_table(hint, delays);

    std::int32_t x1 = hint.x1, y1 = hint.y1, x2 = hint.x2, y2 = hint.y2;
    // With FENRO_UNIT enabled, missing coordinates count as 0, which must happen before the
    // assertion below.
    if (FENRO_UNIT::s_is_enabled)
        for (std::int32_t* coordinate : {&x1, &y1, &x2, &y2})
            if (*coordinate == -1)
                *coordinate = 0;
    // The hint's coordinates must be set even when labs are given, because the lab positions
    // replace them only after this check.
    FENRO_ASSERT(x1 != -1 && y1 != -1 && x2 != -1 && y2 != -1);

    const FMAIN_LAB_MANAGER* labs = design_lab_manager();
    float lab_x = 0.0f, lab_y = 0.0f;
    // A known lab position overrides the hint. This has to come before the fixed-delay lookup,
    // which is keyed on the final coordinates.
    if (labs != nullptr && hint.src_lab != -1 && labs->get_lab_location(hint.src_lab, lab_x, lab_y))
        x1 = round_lab_coordinate(lab_x), y1 = round_lab_coordinate(lab_y);
    if (labs != nullptr && hint.dst_lab != -1 && labs->get_lab_location(hint.dst_lab, lab_x, lab_y))
        x2 = round_lab_coordinate(lab_x), y2 = round_lab_coordinate(lab_y);

    // Fixed delays win over the estimator and also apply when there is none.
    if (!m_fdi_delays.empty())
        if (const auto it = m_fdi_delays.find({x1, y1, x2, y2}); it != m_fdi_delays.end())
        {
            delays = {it->second, it->second, it->second, it->second};
            return it->second;
        }

    FENRO_DEM_CALLBACKS callbacks;
    callbacks.x1 = static_cast<std::int16_t>(x1);
    callbacks.y1 = static_cast<std::int16_t>(y1);
    callbacks.x2 = static_cast<std::int16_t>(x2);
    callbacks.y2 = static_cast<std::int16_t>(y2);
    const CDB_ATOM_NODE* src = driver->get_my_node();
    const CDB_ATOM_NODE* dst = hint.iterm->get_my_node();
    if (m_strategy == FENRO_STRATEGY_POST_QUENCH)
    {
        callbacks.sink_port = PTI_DEM_MISC::get_saved_pin_rotation(hint.iterm);
        // Packing is skipped when the hint asks for it, and the answer is just the fallback:
        // is_dedicated_in_ale overrides it when the ALE can tell.
        const bool packed = !hint.ignore_packing && FENRO_DESIGN::Get()->is_packed_register_input(hint.iterm, true);
        callbacks.dedicated = is_dedicated_in_ale(hint, packed);
        callbacks.intra_lab = -1;
    }
    else
    {
        callbacks.sink_port = PTI_DEM_MISC::get_rotated_lut_input(hint.iterm, m_family);
        float sx = 0.0f, sy = 0.0f, dx = 0.0f, dy = 0.0f;
        src->get_eplace_location(sx, sy);
        dst->get_eplace_location(dx, dy);
        // Before packing is settled, a combinational output and a register data input at exactly
        // the same spot are taken as dedicated. The exact float comparison means even a tiny
        // offset rules this out.
        callbacks.dedicated = m_strategy == FENRO_STRATEGY_POST_APL_BLE && sx == dx && sy == dy &&
                              driver->is_used_as(DB_OPORT_COMB_OUT) && hint.iterm->is_used_as(DB_IPORT_DATA_IN);
        callbacks.intra_lab = is_lut_or_ff(src) && is_lut_or_ff(dst) ? -1 : 0;
    }

    // Without an estimator (fenro_pti_dem off) the connection is estimated as free.
    if (m_pti_dem == nullptr)
    {
        delays = {};
        return 0;
    }
    PTI_DEM::IC_DELAY model;
    m_pti_dem->get_connection_delay(model, hint.iterm, &callbacks, -1);
    // The return value is the mean, so callers that need separate values must read delays.
    return convert_model_delays(model.delays, m_anno_rf, m_anno_4_delays, delays);
}
