/*
 * Decides which connections are worth an incremental reroute and what to try on them.
 * visit_driver() filters out connections that must stay as they are, and generate() appends, in a
 * fixed order, the solutions whose settings and conditions hold. The helpers answer the harder
 * questions: whether a LUT can be resynthesised or duplicated, and whether another atom already
 * produces the same signal. The netlist is only inspected here; changes are left to the solutions.
 */
#include "fitter/fenro/h/fenro_incr_route.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_change_driver_soln.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_incr_route_soln.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_kelo_reschedule.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_reroute_reschedule_lab_kelo_backward_soln.h"
#include "fitter/fenro/h/fenro_reschedule_alm_ff_forward_soln.h"
#include "fitter/fenro/h/fenro_reschedule_kelo_backward_soln.h"
#include "fitter/fenro/h/fenro_reschedule_kelo_forward_soln.h"
#include "fitter/fenro/h/fenro_resyn_and_reroute_soln.h"
#include "fitter/fenro/h/fenro_rotate_and_reroute_soln.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/cfg.h"
#include "host/dygr/h/dygr_place.h"
#include "host/dygr/h/dygr_route.h"
#include "host/fitcc/h/kpr_wireluts.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/place/h/place_db.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"

#include <algorithm>

namespace
{
constexpr int FAMILY_WITHOUT_KELO_RESCHEDULING = 44;
constexpr int ATOM_BIT_WIRELUT = 55;
// The LUT input range of each mode: DATAF (port 17) is the last input a rotation may move in the
// extended mode, DATAC (14) in an arithmetic chain, DATAE (16) otherwise.
constexpr int LAST_ROTATABLE_EXTENDED = DB_IPORT_DATAA + 5;
constexpr int LAST_ROTATABLE_ARITH = DB_IPORT_DATAA + 2;
constexpr int LAST_ROTATABLE_NORMAL = DB_IPORT_DATAA + 4;
constexpr int MAX_DUP_DRIVEN_INPUTS = 5;

// Device elements a driver may sit on without a plain reroute of its output being of use.
bool is_excluded_driver_element(int element)
{
    return (element >= 281 && element <= 284) || element == 3241;
}

// The sign of the location picks the database: negative ones are routing elements, the others
// placement blocks. A failed lookup gives 0, which is_excluded_driver_element() does not exclude.
int location_element(int location)
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    if (location < 0)
    {
        const DYGR_ROUTE_INFO* route_info = design.get_route_info();
        return route_info != nullptr ? static_cast<int>(route_info->get_element_enum(location)) : 0;
    }
    const DYGR_PLACE_BLOCK* block = design.get_place_info()->get_place_block(location);
    return block != nullptr ? static_cast<int>(block->get_element_enum()) : 0;
}

// A kelo register on one of the LAB's kelo register positions (those serving the clear and enable ports).
bool is_in_lab_kelo_position(const CDB_ATOM_NODE* reg)
{
    LAB::LAB_SUBLOCATION_INFO info;
    return FENRO_AMU::Get()->get_gid_sublocation_info(reg->get_location_index(), info) &&
           (info.type == LAB::LAB_LOCATION_KELO_SCLR || info.type == LAB::LAB_LOCATION_KELO_ENABLE);
}

// One global load is enough, so the ordinary loads of the same output are refused along with it.
bool drives_global(const CDB_ATOM_OTERM* oterm)
{
    const std::vector<CDB_ATOM_ITERM*>& loads = oterm->fanout();
    return std::any_of(loads.begin(), loads.end(), [](const CDB_ATOM_ITERM* load) { return load->is_global(); });
}

bool is_plain_lut(const CDB_ATOM_NODE* atom)
{
    return atom->is_lcell_comb() && !is_lcell_part_of_a_chain(atom) && !atom->test_bit(FENRO_ATOM_BIT_SPLIT_LUT);
}

// A missing chip database entry or routing table counts as unrouted, which makes visit_driver()
// refuse the connection.
bool has_routing(const CDB_ATOM_ITERM* iterm)
{
    const CDB_CHIP_DB_ENTRY* entry = FENRO_DESIGN::Get()->get_chip_db_entry();
    const CDB_RE_ROUTING* routing = entry != nullptr ? entry->get_routing() : nullptr;
    return routing != nullptr && routing->get_sink_re(iterm) != -1;
}
} // namespace

FENRO_INCR_ROUTE::FENRO_INCR_ROUTE()
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    m_kelo = cfg_is_on("fenro_incr_route_kelo", design.get_strategy() == FENRO_STRATEGY_POST_ROUTE_KELO);
    m_shared_iterms = cfg_is_on("fenro_incr_route_shared_iterms", true);
    m_rotate_and_reroute = cfg_is_on("fenro_incr_route_rotate_and_reroute", true);
    m_debug_level = cfg_is_on("fenro_incr_route_debug_msg") ? 2 : 3;
    m_resyn_and_reroute = cfg_is_on("fenro_incr_route_resyn_and_reroute");
    m_change_driver = cfg_is_on("fenro_incr_route_change_driver");
    m_alm_ff_only_retime = cfg_is_on("fenro_enable_alm_ff_only_retime");
    // Comes after the settings are read so that it overrides even an explicit request for kelo
    // moves.
    if (static_cast<int>(design.get_internal_family_enum()) == FAMILY_WITHOUT_KELO_RESCHEDULING)
        m_kelo = false;
}

// A null result rejects the connection. generate() dereferences both m_iterm and m_oterm of the
// driver object, so they must be set by the time it runs.
std::unique_ptr<FENRO_APPLY_DRIVER> FENRO_INCR_ROUTE::visit_driver(FENRO_APPLY&, CDB_ATOM_OTERM* oterm,
                                                                   const CDB_ATOM_ITERM* iterm)
{
    if (oterm == nullptr || iterm == nullptr)
        return nullptr;
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const FENRO_TDB_API& tdb = *design.get_tdb();
    const CDB_ATOM_NODE* sink = iterm->get_my_node();
    const CDB_ATOM_NODE* driver = oterm->get_my_node();
    if (iterm->is_used_as(DB_IPORT_CLK) || drives_global(oterm) || iterm->is_global())
        return nullptr;
    // An atom feeding itself is refused, and both ends must be modifiable because a solution may
    // edit either.
    if (sink == driver || !sink->is_modifiable() || !driver->is_modifiable())
        return nullptr;
    if (KPR::WIRELUTS::is_pr_input_wirelut(sink) && KPR::WIRELUTS::is_pr_output_wirelut(driver) &&
        !design.get_atom_netlist()->is_modifiable())
        return nullptr;
    if (!m_kelo && (design.is_kelo_reg(sink) || design.is_kelo_reg(driver)))
        return nullptr;
    if (!has_routing(iterm))
        return nullptr;
    // A driver without a timing node is refused as well as one in the clock network.
    const TDB_NODE* driver_node = tdb.get_timing_netlist()->get_tdb_node_from_oterm(oterm);
    if (driver_node == nullptr || sta_is_node_in_clock_network(driver_node))
        return nullptr;
    if (tdb.is_timing_dont_touch(driver) || tdb.is_timing_dont_touch(sink))
        return nullptr;
    if (is_wirelut_lcell(driver) || is_wirelut_lcell(sink))
        return nullptr;
    return std::make_unique<FENRO_APPLY_DRIVER>();
}

// The conditions are not exclusive, so one connection can receive several solutions; a LUT input,
// for instance, may get both a plain reroute and a rotation. Existing entries of out are kept.
void FENRO_INCR_ROUTE::generate(FENRO_APPLY&, const FENRO_APPLY_DRIVER& driver,
                                std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out)
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const CDB_ATOM_NODE* sink = driver.m_iterm->get_my_node();
    const CDB_ATOM_NODE* source = driver.m_oterm->get_my_node();
    if (m_kelo && can_reschedule_kelo_backward(driver.m_iterm))
        out.push_back(std::make_unique<FENRO_RESCHEDULE_KELO_BACKWARD_SOLN>(m_debug_level));
    if (m_kelo && can_reschedule_kelo_forward(driver.m_oterm, false))
        out.push_back(std::make_unique<FENRO_RESCHEDULE_KELO_FORWARD_SOLN>(m_debug_level));

    const int location = source->get_location_index();
    // An unplaced driver has no element to look up and is never treated as excluded.
    const bool excluded = location != CDB_ATOM_UNPLACED && is_excluded_driver_element(location_element(location));
    // A kelo register as sink gets the plain reroute even when its driver sits on an excluded
    // element.
    if (design.is_kelo_reg(sink) || !excluded)
        out.push_back(std::make_unique<FENRO_INCR_ROUTE_SOLN>(m_debug_level, m_kelo, m_shared_iterms));

    if (m_kelo && design.is_kelo_reg(sink) && sink->get_parent_netlist() == source->get_parent_netlist() &&
        is_in_lab_kelo_position(sink))
        out.push_back(std::make_unique<FENRO_REROUTE_AND_RESCHEDULE_LAB_KELO_BACKWARD_SOLN>(m_debug_level));

    const int port = driver.m_iterm->get_port_type();
    if (m_rotate_and_reroute && sink->is_lcell_comb() && port >= DB_IPORT_DATAA)
    {
        // The split bit is tested first, so it wins over chain membership. With DATAA at port 12,
        // an input on port 16 may rotate in a normal LUT but not in a chain LUT, whose range ends
        // at 14.
        const int last = sink->test_bit(FENRO_ATOM_BIT_SPLIT_LUT) ? LAST_ROTATABLE_EXTENDED
                         : is_lcell_part_of_a_chain(sink)         ? LAST_ROTATABLE_ARITH
                                                                  : LAST_ROTATABLE_NORMAL;
        if (port <= last)
            out.push_back(std::make_unique<FENRO_ROTATE_AND_REROUTE_SOLN>(m_debug_level));
    }

    bool dup_only = false;
    if (m_resyn_and_reroute && is_resyn_and_reroute_candidate(driver, dup_only))
        out.push_back(std::make_unique<FENRO_RESYN_AND_REROUTE_SOLN>(m_debug_level, dup_only));

    FENRO_EQOP_DRIVERS candidates;
    // The list is moved into the solution, so it must not be read after this.
    if (m_change_driver && find_eqop_drivers(driver, candidates))
        out.push_back(std::make_unique<FENRO_CHANGE_DRIVER_SOLN>(std::move(candidates), m_debug_level));

    // The same test as for the kelo forward move, but with its second argument set; it does not
    // depend on m_kelo.
    if (m_alm_ff_only_retime && can_reschedule_kelo_forward(driver.m_oterm, true))
        out.push_back(std::make_unique<FENRO_RESCHEDULE_ALM_FF_FORWARD_SOLN>(m_debug_level));
}

// Accepts a source LUT that can be resynthesised together with the sink, or merely duplicated if
// the sink is no plain LUT. dup_only tells the two apart and is true only when the result is true
// as well.
bool FENRO_INCR_ROUTE::is_resyn_and_reroute_candidate(const FENRO_APPLY_DRIVER& driver, bool& dup_only) const
{
    dup_only = false;
    const CDB_ATOM_NODE* source = driver.m_oterm->get_my_node();
    const CDB_ATOM_NODE* sink = driver.m_iterm->get_my_node();
    if (!is_plain_lut(source))
        return false;
    const int fanouts = driver.m_oterm->get_number_of_fanout();
    bool remember_dup_only = false;
    if (!is_plain_lut(sink))
    {
        // With a single fan-out there is no other load to separate this one from, so a duplicate
        // would gain nothing.
        if (fanouts == 1)
            return false;
        remember_dup_only = true;
    }
    const FENRO_DONT_TOUCH_QUERY query{7, true, false, true, true, true, nullptr};
    if (FENRO_DESIGN::Get()->is_dont_touch(source, query, nullptr, nullptr))
        return false;
    if (crosses_netlists(source, driver.m_iterm))
        return false;
    // A source with other loads has to stay in place for them, so the new LUT needs the free half
    // beside it. A source with one fan-out is not asked for that.
    if (fanouts >= 2 && !is_other_half_free(source))
        return false;
    if (remember_dup_only)
    {
        const std::vector<CDB_ATOM_ITERM*>& inputs = source->iterms();
        // Undriven inputs do not count: a LUT with six inputs of which five are driven still
        // passes, while six driven ones are too many.
        const auto driven = std::count_if(inputs.begin(), inputs.end(),
                                          [](const CDB_ATOM_ITERM* input) { return input->get_source() != nullptr; });
        if (driven > MAX_DUP_DRIVEN_INPUTS)
            return false;
        dup_only = true;
    }
    return true;
}

// The atom is compared with both ends of the connection. An undriven input is judged by its sink
// alone.
bool FENRO_INCR_ROUTE::crosses_netlists(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* iterm)
{
    if (atom->get_parent_netlist() != iterm->get_my_node()->get_parent_netlist())
        return true;
    const CDB_ATOM_OTERM* source = iterm->get_source();
    return source != nullptr && atom->get_parent_netlist() != source->get_my_node()->get_parent_netlist();
}

// The other half counts as free when no atom sits on its gid, none sits on the LUT sites of its
// group and half, and no wirelut uses it. Calling this for anything but a LUT is an internal
// error.
bool FENRO_INCR_ROUTE::is_other_half_free(const CDB_ATOM_NODE* lut)
{
    if (!lut->is_lcell_comb())
        FENRO_INTERNAL_ERROR("atom->is_lcell_comb()");
    const FENRO_AMU& amu = *FENRO_AMU::Get();
    const int gid = amu.get_other_half_gid(lut->get_location_index());
    if (gid == -1 || PLACE_DB::get()->get_atom(gid) != nullptr)
        return false;
    LAB::LAB_SUBLOCATION_INFO info;
    info.type = LAB::LAB_LOCATION_LUT;
    if (!amu.get_gid_sublocation_info(gid, info))
        return false;
    const DYGR_PLACE_BLOCK* block = FENRO_DESIGN::Get()->get_place_info()->get_place_block(gid);
    // The gid itself is empty, but an atom on another LUT site of the same half would still occupy
    // it. Sites that do not exist at these coordinates come back as -1 and are skipped.
    for (const LAB::LAB_SUBLOCATION_INFO& site : amu.get_sublocation_range(info.group, info.half, info.type))
    {
        const int site_gid = amu.find_sublocation_gid(block->get_x(), block->get_y(), site);
        if (site_gid != -1 && PLACE_DB::get()->get_atom(site_gid) != nullptr)
            return false;
    }
    return !fenro_half_wirelut_in_use(gid, nullptr);
}

// Finds atoms that could replace the source as driver. A twin must be a load of every signal the
// source reads, so scanning the loads of one signal is enough, and the one with the fewest is
// taken: for fan-outs of 40, 3 and 12 only three loads are examined. Each result is paired with
// true for an equal signal and false for an opposite one.
bool FENRO_INCR_ROUTE::find_eqop_drivers(const FENRO_APPLY_DRIVER& driver, FENRO_EQOP_DRIVERS& out)
{
    out.clear();
    const CDB_ATOM_NODE* source = driver.m_oterm->get_my_node();
    if (!source->is_lcell_comb() && !source->is_ff())
        return false;
    const FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    const CDB_ATOM_OTERM* shared_input = nullptr;
    int fewest = 0;
    for (const CDB_ATOM_ITERM* input : source->iterms())
    {
        // Clock inputs take no part in choosing the signal to scan, but have_same_inputs() still
        // compares them.
        const TDB_NODE* node = tdb.get_tdb_node_from_iterm(input);
        if (node != nullptr && sta_is_node_in_clock_network(node))
            continue;
        const CDB_ATOM_OTERM* input_source = input->get_source();
        if (input_source == nullptr)
            continue;
        const int fanouts = input_source->get_number_of_fanout();
        // A fan-out of one means the source is the only reader, so no other atom can have the same
        // inputs.
        if (fanouts < 2)
            return false;
        if (shared_input == nullptr || fanouts < fewest)
        {
            shared_input = input_source;
            fewest = fanouts;
        }
    }
    if (shared_input == nullptr)
        return false;
    const std::uint64_t mask = source->get_lutmask();
    const FENRO_AMU& amu = *FENRO_AMU::Get();
    for (const CDB_ATOM_ITERM* load : shared_input->fanout())
    {
        CDB_ATOM_NODE* other = load->get_my_node();
        // An atom that reads the shared signal on several inputs shows up several times among the
        // loads; the search through out keeps it from being listed twice.
        if (other == source || !have_same_inputs(source, other) ||
            std::any_of(out.begin(), out.end(), [other](const auto& entry) { return entry.first == other; }))
            continue;
        if (source->is_ff())
        {
            // Registers are only ever listed as equal, never as opposite.
            if (ff_cga_flag5(source) == ff_cga_flag5(other) && source->get_power_up() == other->get_power_up())
                out.emplace_back(other, true);
        }
        else if (other->get_lutmask() == mask)
            out.emplace_back(other, true);
        else if (amu.can_invert_iterm(driver.m_iterm) && other->get_lutmask() == ~mask)
            out.emplace_back(other, false);
    }
    return !out.empty();
}

// Inputs are matched port by port, so two LUTs that compute the same function with their inputs in
// a different order do not match.
bool FENRO_INCR_ROUTE::have_same_inputs(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b)
{
    if (!((a->is_ff() && b->is_ff()) || (a->is_lcell_comb() && b->is_lcell_comb())))
        return false;
    for (const CDB_ATOM_ITERM* ta : a->iterms())
    {
        const CDB_ATOM_ITERM* tb = b->get_input_term_by_type(ta->get_port_type());
        if (tb == nullptr || ta->is_connected() != tb->is_connected() || ta->is_inverted() != tb->is_inverted() ||
            ta->is_global() != tb->is_global() || ta->get_source() != tb->get_source())
            return false;
        // Undriven inputs both have a null source and pass the test above, so a constant high must
        // be told apart from the rest here.
        if (ta->get_source() == nullptr && ta->is_vcc() != tb->is_vcc())
            return false;
    }
    // The loop covered the ports of a; this pass catches a port that only b has.
    const std::vector<CDB_ATOM_ITERM*>& b_inputs = b->iterms();
    return std::all_of(b_inputs.begin(), b_inputs.end(), [a](const CDB_ATOM_ITERM* tb) {
        return a->get_input_term_by_type(tb->get_port_type()) != nullptr;
    });
}

bool FENRO_INCR_ROUTE::is_wirelut_lcell(const CDB_ATOM_NODE* atom)
{
    return atom->is_lcell_comb() && (atom->test_bit(ATOM_BIT_WIRELUT) || KPR::WIRELUTS::is_pr_input_wirelut(atom));
}
