/*
 * Moves a LUT's critical signal to a different input of the same LUT, exchanging it with any
 * signal already there, and rearranges the LUT mask to match. The LUT's mode decides both which
 * inputs may be tried and how the mask is rearranged, so target_ports and rotated_mask have to
 * agree on the input groups. The targets are tried one at a time: rotate_input edits the netlist
 * and budgets, then check_timing_cost accepts or rejects. m_iterm follows the critical signal
 * through each trial.
 */
#include "fitter/fenro/h/fenro_rotate_and_reroute_soln.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_shared_routing.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/fenro/h/fenro_truth_table.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/place_db.h"
#include "host/vcm/h/vcm.h"

#include <cinttypes>

namespace
{
constexpr std::uint64_t LOW_16 = 0xFFFFULL;
constexpr std::uint64_t LOW_32 = 0xFFFFFFFFULL;

bool both_in(int e, int f, std::initializer_list<int> set)
{
    auto in = [&](int v) { return std::find(set.begin(), set.end(), v) != set.end(); };
    return in(e) && in(f);
}

const char* mode_name(FENRO_ROTATION_MODE mode)
{
    switch (mode)
    {
    case FENRO_ROTATION_MODE::EXTENDED: return "extended";
    case FENRO_ROTATION_MODE::ARITH: return "arith";
    default: return "normal";
    }
}
} // namespace

// The split-LUT bit is tested first, so it takes precedence over chain membership.
FENRO_ROTATION_MODE FENRO_ROTATE_AND_REROUTE_SOLN::mode_of(const CDB_ATOM_NODE* lut)
{
    if (lut->test_bit(FENRO_ATOM_BIT_SPLIT_LUT))
        return FENRO_ROTATION_MODE::EXTENDED;
    return is_lcell_part_of_a_chain(lut) ? FENRO_ROTATION_MODE::ARITH : FENRO_ROTATION_MODE::NORMAL;
}

// Targets are returned in the order they will be tried. Counting from DB_IPORT_DATAA as 0, normal
// mode with wide set turns port 0 into 5, 4, 3, 2 and port 1 into 5, 4, 3; the single steps 0 to 1
// and 1 to 2 are left out. In arithmetic mode port 1 gives 3, 2. Extended mode stays inside the
// groups that rotated_mask can swap.
std::vector<int> FENRO_ROTATE_AND_REROUTE_SOLN::target_ports(FENRO_ROTATION_MODE mode, int port, bool wide)
{
    std::vector<int> targets;
    switch (mode)
    {
    case FENRO_ROTATION_MODE::EXTENDED:
        if (port == DB_IPORT_DATAA || port == DB_IPORT_DATAA + 1)
            targets.push_back(DB_IPORT_DATAA + 4);
        if (port == DB_IPORT_DATAA)
            targets.push_back(DB_IPORT_DATAA + 1);
        if (port == DB_IPORT_DATAA + 2)
            targets.push_back(DB_IPORT_DATAA + 3);
        if (port == DB_IPORT_DATAA + 5)
            targets.push_back(DB_IPORT_DATAA + 6);
        break;
    case FENRO_ROTATION_MODE::ARITH:
        for (int target = DB_IPORT_DATAA + 3; target >= DB_IPORT_DATAA + 1 && target != port; --target)
            targets.push_back(target);
        break;
    case FENRO_ROTATION_MODE::NORMAL:
        for (int i = wide ? 5 : 4, target = DB_IPORT_DATAA + i; i > 0; --i, --target)
        {
            if (target == port || (i < 3 && port == target - 1))
                break;
            targets.push_back(target);
        }
        break;
    }
    return targets;
}

std::uint64_t FENRO_ROTATE_AND_REROUTE_SOLN::rotated_mask(FENRO_ROTATION_MODE mode, std::uint64_t mask, int e, int f)
{
    switch (mode)
    {
    case FENRO_ROTATION_MODE::ARITH: {
        if (e < 0 || e > 3 || f < 0 || f > 3)
            FENRO_INTERNAL_ERROR("i >= 0 && i <= 3 && j >= 0 && j <= 3");
        // The low 32 bits are two 16-entry tables over the same four inputs, so both get the same
        // swap. The upper 32 bits come out as zero.
        const std::uint64_t a = lutmask_swap_vars(mask & LOW_16, e, f) & LOW_16;
        const std::uint64_t b = lutmask_swap_vars((mask >> 16) & LOW_16, e, f) & LOW_16;
        return (b << 16) | a;
    }
    case FENRO_ROTATION_MODE::EXTENDED: {
        // The two 32-bit halves share inputs 0, 1 and 4. Inputs 2 and 3 belong to the lower half
        // only, while the upper half holds inputs 5 and 6 in positions 2 and 3, hence the minus 3
        // below. A swap across these groups is an internal error.
        std::uint64_t a = mask & LOW_32;
        std::uint64_t b = mask >> 32;
        if (both_in(e, f, {0, 1, 4}))
        {
            a = lutmask_swap_vars(a, e, f) & LOW_32;
            b = lutmask_swap_vars(b, e, f) & LOW_32;
        }
        else if (both_in(e, f, {2, 3}))
            a = lutmask_swap_vars(a, e, f) & LOW_32;
        else if (both_in(e, f, {5, 6}))
            b = lutmask_swap_vars(b, e - 3, f - 3) & LOW_32;
        else
            FENRO_INTERNAL_ERROR("0");
        return (b << 32) | a;
    }
    default: return lutmask_swap_vars(mask, e, f);
    }
}

std::vector<TARVON::DELAY_BUDGET> FENRO_ROTATE_AND_REROUTE_SOLN::current_budgets(CDB_ATOM_ITERM* iterm) const
{
    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    if (m_apply != nullptr)
        return FENRO_INCR_ROUTE_BUDGET_ADJUST(&tdb, &m_apply->m_wns_map)(iterm);
    // The adjuster is given the map's address, so the map is held in a local that outlives the
    // call.
    const FENRO_WNS_MAP map = tdb.get_wns_map();
    return FENRO_INCR_ROUTE_BUDGET_ADJUST(&tdb, &map)(iterm);
}

// Leaves the critical signal on port to, and a signal that was there on port from. Budgets and
// LAB-line sharers are read before the first disconnect, while both terminals still have their old
// connections. On return m_iterm points at the new terminal, so a caller that tries again must
// reset it.
void FENRO_ROTATE_AND_REROUTE_SOLN::rotate_input(VCM_IMPLEMENT_ARGS& args, CDB_ATOM_NODE* lut, int from, int to)
{
    CDB_ATOM_ITERM* crit = lut->get_input_term_by_type(from);
    if (crit == nullptr)
        FENRO_INTERNAL_ERROR("crit_iterm");
    CDB_ATOM_ITERM* other = fenro_input_terminal(lut, to);
    args = VCM_IMPLEMENT_ARGS{};
    const std::vector<CDB_ATOM_ITERM*> shared_crit = fenro_shared_lab_line_iterms(crit);
    FENRO_AMU& amu = *FENRO_AMU::Get();
    VCM& vcm = *amu.get_vcm();
    FENRO_TDB_API& tdb = *amu.get_tdb_api();
    const std::uint8_t saved_mode = amu.get_mode();
    amu.set_mode(true);
    const std::vector<TARVON::DELAY_BUDGET> crit_budgets = current_budgets(crit);
    if (other->is_connected())
    {
        const std::vector<TARVON::DELAY_BUDGET> other_budgets = current_budgets(other);
        const std::vector<CDB_ATOM_ITERM*> shared_other = fenro_shared_lab_line_iterms(other);
        tdb.set_has_vcm_pending_changes(true);
        VCM_CONNECTION crit_connection = vcm.disconnect(crit, true);
        VCM_CONNECTION other_connection = vcm.disconnect(other, true);
        crit_connection.set_dest(other);
        other_connection.set_dest(crit);
        for (CDB_ATOM_ITERM* shared : shared_other)
            vcm.reroute(shared, false, false);
        for (CDB_ATOM_ITERM* shared : shared_crit)
            vcm.reroute(shared, false, false);
        vcm.connect(other_connection);
        vcm.connect(crit_connection);
        // Budgets travel with their signal, so those of the displaced one go to the old critical
        // terminal. An empty list adds no entry.
        if (!other_budgets.empty())
            args.budgets[crit] = other_budgets;
    }
    else
    {
        tdb.set_has_vcm_pending_changes(true);
        VCM_CONNECTION connection = vcm.disconnect(crit, true);
        for (CDB_ATOM_ITERM* shared : shared_crit)
            vcm.reroute(shared, false, false);
        connection.set_dest(other);
        vcm.connect(connection);
    }
    if (!crit_budgets.empty())
        args.budgets[other] = crit_budgets;
    // The mask must be permuted by the same pair of inputs as the wiring, or the LUT would compute
    // a different function.
    amu.set_lutmask(lut, rotated_mask(mode_of(lut), lut->get_lutmask(), from - DB_IPORT_DATAA, to - DB_IPORT_DATAA));
    amu.set_mode(saved_mode);
    m_iterm = other;
}

void FENRO_ROTATE_AND_REROUTE_SOLN::dump_inputs(const CDB_ATOM_NODE* lut) const
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    fenro_msg_debug(2, "SQ_DEBUG: %s : %016" PRIx64, design.get_location_name(lut->get_location_index()).c_str(),
                    lut->get_lutmask());
    for (const CDB_ATOM_ITERM* input : lut->iterms())
    {
        const CDB_ATOM_OTERM* source = input->get_source();
        if (source == nullptr)
            continue;
        const CDB_ATOM_NODE* source_atom = source->get_my_node();
        // A source without a placement has no location to name, so its hierarchical path is
        // printed.
        const std::string where = source_atom->get_location_index() != CDB_ATOM_UNPLACED
                                      ? design.get_location_name(source_atom->get_location_index())
                                      : source_atom->get_string_hpath();
        fenro_msg_debug(2, "SQ_DEBUG: %-12d : %s <- %s %s", design.get_tdb()->get_iterm_wns(input),
                        input->get_wysiwyg_port_name().c_str(), where.c_str(), input == m_iterm ? "-- critical" : "");
    }
}

bool FENRO_ROTATE_AND_REROUTE_SOLN::implement()
{
    const CDB_ATOM_ITERM* critical = m_iterm;
    if (critical == nullptr)
        return false;
    CDB_ATOM_NODE* lut = critical->get_my_node();
    const int port = critical->get_port_type();
    if (m_debug_level == 2 && fenro_msg_debug_enabled(2))
        dump_inputs(lut);
    const FENRO_ROTATION_MODE mode = mode_of(lut);
    if (fenro_msg_debug_enabled(m_debug_level))
        fenro_msg_debug(m_debug_level, "SQ_DEBUG: mode: %s", mode_name(mode));
    save_timing_state(false);
    bool wide = false;
    if (mode == FENRO_ROTATION_MODE::NORMAL)
    {
        const int other_half = FENRO_AMU::Get()->get_other_half_gid(lut->get_location_index());
        // Port offset 5 is offered only when the other half does not exist or holds no atom.
        wide = other_half == -1 || PLACE_DB::get()->get_atom(other_half) == nullptr;
    }
    for (const int target : target_ports(mode, port, wide))
    {
        // An earlier trial left m_iterm on its own target, so each one starts again from the
        // original terminal. On success it stays on the new one.
        m_iterm = critical;
        VCM_IMPLEMENT_ARGS args;
        rotate_input(args, lut, port, target);
        if (check_timing_cost(&args, nullptr, nullptr))
            return true;
    }
    m_iterm = critical;
    return false;
}
