// QDUP's choice of drivers: the tests a driver must pass, the user assignments it honours, and the split of
// an accepted driver's loads into groups and location clusters.

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dont_touch_query.h"
#include "fitter/fenro/h/fenro_dup_services.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_max_fanout.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_qdup.h"
#include "fitter/fenro/h/fenro_qdup_keys.h"
#include "fitter/fenro/h/fenro_safe_format.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/fitcc/h/fitcc_atom_mod_drc.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/fmain_location_constraint.h"
#include "host/fitcc/h/fmain_xacto_region_list.h"
#include "host/misc/h/acf_variables.h"
#include "host/misc/h/hdb_derived_option.h"
#include "host/misc/h/rdb_texts.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"

namespace
{
// A global load: its global-routing code is neither 0 nor 3.
bool is_global_load(const CDB_ATOM_ITERM* load)
{
    return load->get_global() != 0 && load->get_global() != 3;
}

// Asynchronous control: unknown kinds and the asynchronous clear (the stand-in has no synchronous clear on it).
bool is_async_load(const CDB_ATOM_ITERM* load)
{
    const int port = load->get_port_type();
    return port == 0 || port == 1 || port == DB_IPORT_ACLR;
}

// The pin itself is tested first, and the timing graph is asked only if that fails. Without timing
// data or a node for the pin, the load counts as no clock.
bool is_clock_like_iterm(const CDB_ATOM_ITERM* load)
{
    if (CUT_ATOM_UTIL::is_iterm_clock(load))
        return true;
    const FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    const TDB_NODE* node = tdb != nullptr ? tdb->get_tdb_node_from_iterm(load) : nullptr;
    return node != nullptr && sta_is_node_in_clock_network(node);
}

// On failure the value is left as it was, which lets get_user_request try the output first and the
// atom second with the same variable.
bool read_int_option(const HDB_INSTANCE_NAME* owner, int id, int& value)
{
    const std::optional<HDB_DERIVED_OPTION> option = HDB_DERIVED_OPTION::get_single_option(owner, id, true);
    if (!option.has_value())
        return false;
    value = option->get_int_value();
    return true;
}

std::string cuts_text(const std::vector<float>& cuts)
{
    std::string text;
    for (const float cut : cuts)
        text += FENRO::safe_sprintf("%.0f ", cut);
    return text;
}
} // namespace

// Puts each load into exactly one of two groups and keeps the fanout order within each. The
// filters add up: a load is filtered as soon as one enabled test matches, and with all of them off
// everything lands in the other group.
FENRO_QDUP_ITERM_GROUPS fenro_qdup_partition_iterms(const CDB_ATOM_OTERM* oterm, bool filter_global, bool filter_clock,
                                                    bool filter_async, bool filter_synchronizer,
                                                    FENRO_QDUP_VISITED& /*visited*/)
{
    // Read at the first call and then fixed for the process.
    static const bool allow_secondary = FENRO_KEYS::QDUP_ALLOW_SYNCHRONIZER_SECONDARY_SIGNALS.read();
    FENRO_QDUP_ITERM_GROUPS groups;
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
    {
        bool filtered = false;
        const CDB_ATOM_NODE* atom = load->get_my_node();
        if (filter_synchronizer && atom != nullptr && atom->is_ff())
        {
            // Applies to register loads whose single output is a synchronizer. When secondary
            // signals are allowed, enable and synchronous clear pins are exempt here, though a
            // global, clock or async filter can still catch them below.
            const CDB_ATOM_OTERM* q = design.single_oterm(atom);
            const int port = load->get_port_type();
            filtered = q != nullptr && FENRO_QDUP::is_synchronizer_output(q) &&
                       !(allow_secondary && (port == DB_IPORT_ENA || port == DB_IPORT_SCLR));
        }
        filtered = filtered || (filter_global && is_global_load(load)) || (filter_async && is_async_load(load)) ||
                   (filter_clock && is_clock_like_iterm(load));
        (filtered ? groups.filtered : groups.other).push_back(load);
    }
    return groups;
}

// Counts distinct atoms, not pins: sorting brings equal pointers together so that unique can drop
// the repeats. A register fed on both data and enable counts once, so pins on A, A and B give 2.
unsigned fenro_qdup_count_fanout_nodes(const std::vector<CDB_ATOM_ITERM*>& iterms)
{
    std::vector<const CDB_ATOM_NODE*> atoms;
    atoms.reserve(iterms.size());
    for (const CDB_ATOM_ITERM* iterm : iterms)
        atoms.push_back(iterm->get_my_node());
    std::sort(atoms.begin(), atoms.end());
    return static_cast<unsigned>(std::unique(atoms.begin(), atoms.end()) - atoms.begin());
}

// Asks the rule checker whether the output may be retimed. Only a refusal that also carries the
// synchronizer flag counts; a refusal for other reasons does not. Without a checker the answer is
// false.
bool FENRO_QDUP::is_synchronizer_output(const CDB_ATOM_OTERM* oterm)
{
    const FITCC_ENV* env = FENRO_DESIGN::Get()->get_fitcc_env();
    const FITCC_ATOM_MOD_DRC* drc = env != nullptr ? env->get_atom_mod_drc() : nullptr;
    if (drc == nullptr)
        return false;
    std::uint64_t flags = 0;
    return !drc->atom_mod_allowed_for_operation(oterm, AMM_OP_RETIME, nullptr, &flags, nullptr, false) &&
           (flags & (std::uint64_t{1} << AMM_FLAG_BIT_SYNCHRONIZER)) != 0;
}

// One load without a location makes the whole result false. A driver with no loads succeeds with a
// count of 0, which callers have to test. Points are added to whatever the box already holds, so
// it must come in fresh.
bool FENRO_QDUP::loads_bbox(const CDB_ATOM_OTERM* oterm, FENRO_FLOAT_BBOX& box)
{
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
    {
        float x = 0.0f;
        float y = 0.0f;
        if (!load_location(load, x, y))
            return false;
        box.add(x, y);
    }
    return true;
}

// Without a floorplan the answer is 0, which switches off the I/O column rules and also keeps
// grid_partition from reading the missing floorplan.
int FENRO_QDUP::io_columns_between(float min_x, float max_x) const
{
    if (m_floorplan == nullptr)
        return 0;
    return m_floorplan->get_num_io_columns_between(static_cast<int>(min_x), static_cast<int>(max_x));
}

// Turns assignments into a number of copies and a reason text. A violated fanout limit comes first
// and applies to LUTs as well; the duplicate-register assignment is read only for registers. No
// assignment gives an empty result.
std::optional<FENRO_QDUP_USER_REQUEST> FENRO_QDUP::get_user_request(const CDB_ATOM_OTERM* oterm,
                                                                    bool check_maxfan) const
{
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    if (check_maxfan)
    {
        const int max_fanout = get_max_fanout_assignment(oterm, true);
        const int fanout = oterm->get_number_of_fanout_nodes();
        // The division rounds up: 25 loads with a limit of 10 give (25 + 9) / 10 = 3, and 20 loads
        // give 2. A fanout at or below the limit asks for nothing here, and the register
        // assignment is looked at next.
        if (max_fanout > 0 && fanout > max_fanout)
            return FENRO_QDUP_USER_REQUEST{static_cast<unsigned>((fanout + max_fanout - 1) / max_fanout),
                                           FENRO::safe_sprintf("%s %s (%d)", RDB_DUP_REASON_USER_ASSIGNMENT,
                                                               acf_get_variable_ui_name_string(ACF_MAX_FANOUT).c_str(),
                                                               max_fanout)};
    }
    if (atom == nullptr || !atom->is_ff())
        return std::nullopt;
    int copies = 0;
    // An assignment on the output wins over one on the atom.
    if (!read_int_option(oterm->get_instance_name(), ACF_DUPLICATE_REGISTER, copies) &&
        !read_int_option(atom->get_instance_name(), ACF_DUPLICATE_REGISTER, copies))
        return std::nullopt;
    if (!(copies >= 0))
        FENRO_INTERNAL_ERROR("k >= 0");
    // An explicit 0 is returned as a request, not as an absent one. In qualify_candidate it leaves
    // nothing extra to make, so the ordinary fanout tests decide.
    FENRO_QDUP_USER_REQUEST request{static_cast<unsigned>(copies), RDB_DUP_REASON_USER_ASSIGNMENT};
    if (copies != 0)
        request.reason = FENRO::safe_sprintf("%s %s (%d)", RDB_DUP_REASON_USER_ASSIGNMENT,
                                             acf_get_variable_ui_name_string(ACF_DUPLICATE_REGISTER).c_str(), copies);
    return request;
}

// Decides whether a driver becomes a candidate and records the outcome. A zero threshold judges by
// distance; otherwise an open user request, high fanout or a crossed I/O column can nominate it,
// and ok_qdup has the last word. The early returns leave no record, so the report shows only
// drivers that were nominated.
bool FENRO_QDUP::qualify_candidate(CDB_ATOM_OTERM* oterm, unsigned fanout_threshold, bool check_maxfan,
                                   bool check_user_dup, const std::optional<FENRO_QDUP_USER_REQUEST>& sync_fanin,
                                   std::vector<FENRO_QDUP_RECORD>& out)
{
    if (oterm == nullptr)
        FENRO_INTERNAL_ERROR("oterm != nullptr");
    std::uint64_t flags = 0;
    FENRO_FLOAT_BBOX box;
    // This reason stands unless ok_qdup supplies a more precise one; several of its failures only
    // print a message.
    const char* rejected = RDB_DUP_REJECTED_INVALID_TARGET;
    std::string reason = RDB_DUP_REASON_USER_ASSIGNMENT;
    unsigned extra = 0;
    bool accepted = false;

    if (fanout_threshold == 0)
    {
        // ok_qdup comes first, so drivers that may not be copied never have their load box built.
        // Either side must exceed the trigger distance: with 50, a box 51 wide and 0 high
        // qualifies, while one of 50 by 50 does not.
        const bool wide = ok_qdup(oterm, flags, false, nullptr) && loads_bbox(oterm, box) && m_trigger_dist > 0 &&
                          (box.max_x - box.min_x > static_cast<float>(m_trigger_dist) ||
                           box.max_y - box.min_y > static_cast<float>(m_trigger_dist));
        if (!wide)
            return false;
        reason = RDB_DUP_REASON_DISTANCE;
        accepted = box.count != 0;
    }
    else
    {
        unsigned requested = 0;
        if (check_user_dup)
            if (const std::optional<FENRO_QDUP_USER_REQUEST> request =
                    sync_fanin.has_value() ? sync_fanin : get_user_request(oterm, check_maxfan))
            {
                requested = request->copies;
                reason = request->reason;
            }
        const FENRO_QDUP_CANDIDATE* root = m_candidate_manager.find(m_candidate_manager.get_parent_of_oterm(oterm));
        // The tally is kept on the root, so copies of copies count towards the same request. It
        // can drop below 0 in duplicate_candidate and is therefore clamped before the cast. A
        // request for 4 with 1 already made leaves 3 extra; with 4 made it leaves none.
        const unsigned copies = root != nullptr ? static_cast<unsigned>(std::max(root->m_num_user_dups, 0)) : 0;
        extra = copies < requested ? requested - copies : 0;
        if (extra == 0)
        {
            const int fanout = oterm->get_number_of_fanout_nodes();
            if (fanout < 0)
                return false;
            // Low fanout, or a family that already received more than one requested duplicate,
            // closes the high-fanout route. Such a driver can still qualify if its loads lie on
            // both sides of an I/O column.
            if (static_cast<unsigned>(fanout) < fanout_threshold ||
                (root != nullptr && root->m_num_user_dups > 1 && root->m_user_dup_constraint > 1))
            {
                // A separate box is used because the outer one is filled later, and adding the
                // same loads twice would double its count.
                FENRO_FLOAT_BBOX loads;
                if (!(m_check_io_columns && fanout >= m_io_column_fanout_threshold && loads_bbox(oterm, loads) &&
                      io_columns_between(loads.min_x, loads.max_x) > 0))
                    return false;
                reason = RDB_DUP_REASON_CROSS_IO_COLUMN;
            }
            else
            {
                FENRO_QDUP_VISITED visited;
                // The raw fanout passed, but asynchronous loads may not count. With a threshold of
                // 50, a net of 100 registers of which 60 are reached only through resets has 40
                // left and is dropped when the async filter is on.
                const FENRO_QDUP_ITERM_GROUPS groups =
                    fenro_qdup_partition_iterms(oterm, false, false, m_filter_async, false, visited);
                if (fenro_qdup_count_fanout_nodes(groups.other) < fanout_threshold)
                    return false;
                reason = RDB_DUP_REASON_HIGH_FANOUT;
            }
        }
        // An open request is passed on as forced, which waives the margin and location constraint
        // tests.
        if (ok_qdup(oterm, flags, extra > 0, &rejected))
        {
            if (!loads_bbox(oterm, box))
                return false;
            if (box.count == 0)
            {
                if (m_verbose)
                    fenro_debug_printf("QDUP: candidate failure - %s has invalid bbox",
                                       FENRO_DESIGN::Get()->get_oterm_name(oterm));
            }
            else
                accepted = true;
        }
    }

    // The record is added before its constraint and outcome are set, since those calls work on an
    // existing entry and a failure to set the outcome is an internal error.
    m_candidate_manager.add_candidate(oterm, reason, m_filter_async);
    // Stored for later rounds too: ok_qdup sees the constraint and treats the driver as forced,
    // and group_iterms takes the root's value as its number of clusters.
    if (extra > 0)
        m_candidate_manager.set_user_dup_constraint(oterm, extra);
    if (accepted)
    {
        if (!m_candidate_manager.set_candidate_accepted(oterm))
            FENRO_INTERNAL_ERROR("m_candidate_manager.set_candidate_accepted(oterm)");
        // Whether filtered loads come first is not known yet; group_iterms sets the last field
        // when the loads are split.
        out.push_back({oterm, box, flags, false});
    }
    else if (!m_candidate_manager.set_candidate_rejected(oterm, rejected))
        FENRO_INTERNAL_ERROR("m_candidate_manager.set_candidate_rejected(oterm, rejected_reason_str)");
    if (extra > 0)
        fenro_debug_printf("QDUP: User Duplicate Constraint %u is %s%s on %s", extra,
                           accepted ? "ACCEPTED" : "REJECTED: ", accepted ? "" : rejected,
                           oterm->get_my_node()->get_string_hpath());
    return accepted;
}

// Checks that a driver may be copied and collects in the flags which special loads it has. Checks
// on the atom come before the walk over its loads. The reason is written only on some failures, so
// callers need a default of their own.
bool FENRO_QDUP::ok_qdup(const CDB_ATOM_OTERM* oterm, std::uint64_t& flags, bool forced, const char** reason) const
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const auto fail = [&](const char* format) {
        if (m_verbose)
            fenro_debug_printf(format, design.get_oterm_name(oterm));
        return false;
    };
    // These are the load kinds that must not block the copy; the don't-touch query ignores them. A
    // constraint stored in an earlier round has the same effect as a request in this call,
    // including the waivers further down.
    std::uint64_t permitted = 0;
    if (forced)
        permitted = FENRO_QDUP_ASYNC_LOADS;
    else if (m_candidate_manager.has_user_dup_constraint(oterm))
    {
        permitted = FENRO_QDUP_ASYNC_LOADS;
        forced = true;
    }
    else if (m_duplicate_async)
        permitted = FENRO_QDUP_ASYNC_LOADS;
    if (m_duplicate_global)
        permitted |= FENRO_QDUP_GLOBAL_LOADS;
    if (m_duplicate_clocks)
        permitted |= FENRO_QDUP_CLOCK_LOADS;

    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    if (atom == nullptr)
        return fail("QDUP: ok_qdup failure - %s has no node");
    if (oterm->get_port_type() != DB_OPORT_COMB_OUT && oterm->get_port_type() != DB_OPORT_Q)
        return fail("QDUP: ok_qdup failure - %s is non-duplicable");
    // A cell in a chain depends on its links to its neighbours, which a lone copy elsewhere would
    // not have.
    if (is_lcell_part_of_a_chain(atom))
        return fail("QDUP: ok_qdup failure - %s is lcell part of a chain");
    float x = -1.0f;
    float y = -1.0f;
    if (!atom_location(atom, x, y))
        return fail("QDUP: ok_qdup failure - %s has invalid location");
    // A LUT without data inputs depends on no signal, so there is no path that a copy could
    // shorten.
    if (atom->is_lcell_comb() && design.num_connected_lut_inputs(atom) == 0)
        return fail("QDUP: ok_qdup failure - %s is lcell w/o a data port");
    FENRO_DONT_TOUCH_QUERY query;
    query.op = AMM_OP_DUPLICATE;
    query.check_placer_fixed = true;
    query.check_a2c = true;
    query.check_kelo = true;
    query.check_flag5 = true;
    query.ignored_amm_flags = &permitted;
    const char* dont_touch = nullptr;
    // The query also fills the flags that group_iterms later uses to decide which loads to set
    // apart. If it names no cause, the caller's default reason is kept.
    if (design.is_dont_touch(atom, query, &dont_touch, &flags))
    {
        if (reason != nullptr && dont_touch != nullptr)
            *reason = dont_touch;
        return false;
    }
    if (drives_io_output_enable(oterm))
        return fail("QDUP: ok_qdup failure - %s drives oe of io");
    if (!forced && !m_duplicate_region && has_location_constraint(atom))
    {
        if (reason != nullptr)
            *reason = RDB_DUP_REJECTED_LOCATION_CONSTRAINT;
        return false;
    }
    // The margin below is looked up by timing node, so a driver without one cannot be judged and
    // is refused.
    const TDB_NETLIST* netlist = m_tdb->get_timing_netlist();
    const TDB_NODE* node = netlist != nullptr ? netlist->get_tdb_node_from_oterm(oterm) : nullptr;
    if (node == nullptr)
        return fail("QDUP: ok_qdup failure - %s has no tdb node");
    if (sta_is_node_in_clock_network(node))
        return fail("QDUP: ok_qdup failure - %s is in the clock network");
    // LUTs have a limit of their own. A margin equal to the limit still passes; only a larger one
    // means that the driver has time to spare and gains nothing from a copy.
    const int margin = sta_get_min_margin(m_wns_map, node, false);
    const int limit = atom->is_lcell_comb() ? m_cdup_skip_margin : m_skip_margin;
    bool result = true;
    if (!forced && !m_ignore_setup_margin && margin > limit)
    {
        if (reason != nullptr)
            *reason = RDB_DUP_REJECTED_MARGIN;
        // In verbose mode the refusal is held back so that the statistics line at the end can be
        // printed with the word skipped. The result is already false and nothing below sets it
        // back.
        if (!m_verbose)
            return false;
        result = false;
    }

    int min_slack = INT_MAX;
    int max_slack = INT_MIN;
    float min_dist = 0.0f;
    float max_dist = 0.0f;
    unsigned loads = 0;
    bool walk_ok = true;
    // Each load needs an atom and a location, because the later steps place drivers by them. A
    // global load is fatal unless global duplication is on; then it sets the flag that makes
    // group_iterms keep such loads apart.
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
    {
        float lx = -1.0f;
        float ly = -1.0f;
        if (load->get_my_node() == nullptr || !load_location(load, lx, ly))
        {
            walk_ok = false;
            break;
        }
        if (is_global_load(load))
        {
            if (!m_duplicate_global)
            {
                if (reason != nullptr)
                    *reason = RDB_DUP_REJECTED_DRIVES_GLOBAL;
                walk_ok = false;
                break;
            }
            flags |= FENRO_QDUP_GLOBAL_LOADS;
        }
        if (!m_verbose)
            continue;
        const int slack = m_tdb->get_iterm_wns(load);
        const float dist = std::fabs(lx - x) + std::fabs(ly - y);
        min_slack = std::min(min_slack, slack);
        max_slack = std::max(max_slack, slack);
        // The first load seeds the minimum, which starts at 0 and would otherwise never rise.
        min_dist = loads == 0 ? dist : std::min(min_dist, dist);
        max_dist = std::max(max_dist, dist);
        ++loads;
    }
    if (!walk_ok)
    {
        if (m_verbose && reason == nullptr)
            fenro_debug_printf("QDUP: ok_qdup failure - %s has invalid iterms", design.get_oterm_name(oterm));
        return false;
    }
    if (!m_verbose)
        return result;
    FENRO_FANOUT_BBOX box;
    get_fanout_bbox(oterm, box, nullptr);
    const float area = (box.x_max - box.x_min) * (box.y_max - box.y_min);
    fenro_debug_printf("Fanout=%d iterms=%u min_slack=%d max_slack=%d margin=%d density=%f min_dist=%0.f "
                       "max_dist=%.0f bb [(%.0f,%.0f),(%.0f,%.0f)] crosses %u I/O (%s) -- %s",
                       oterm->get_number_of_fanout_nodes(), loads, min_slack, max_slack, margin,
                       static_cast<double>(loads) / static_cast<double>(area), min_dist, max_dist, box.x_min, box.y_min,
                       box.x_max, box.y_max, static_cast<unsigned>(io_columns_between(box.x_min, box.x_max)),
                       design.get_oterm_name(oterm), result ? "passed" : "skipped");
    return result;
}

// True means that the constraint forbids a copy. A box constraint is judged here and the search
// ends with it; region lists matter only for atoms without such a box.
bool FENRO_QDUP::has_location_constraint(const CDB_ATOM_NODE* atom) const
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const std::string& name = atom->get_string_hpath();
    int x_min = 0;
    int y_min = 0;
    int x_max = 0;
    int y_max = 0;
    if (design.get_location_constraint_box(atom, x_min, y_min, x_max, y_max))
    {
        // Without the fanout check the mere presence of a box is enough to refuse.
        if (!m_duplicate_region_with_fanout_check)
        {
            if (m_verbose)
                fenro_debug_printf("QDUP: Atom %s has atom location constraint (%d,%d)-(%d,%d); rejected!", name, x_min,
                                   y_min, x_max, y_max);
            return true;
        }
        FENRO_FLOAT_BBOX constraint;
        // The corners may come in either order, so they are sorted before the box is built.
        constraint.add(static_cast<float>(std::min(x_min, x_max)), static_cast<float>(std::min(y_min, y_max)));
        constraint.add(static_cast<float>(std::max(x_min, x_max)), static_cast<float>(std::max(y_min, y_max)));
        FENRO_FANOUT_BBOX fanout;
        bool ok = true;
        // One box gathers the fanout of all outputs, and after a failure the remaining outputs are
        // not visited.
        for (const CDB_ATOM_OTERM* oterm : atom->oterms())
            ok = ok && get_fanout_bbox(oterm, fanout, nullptr);
        // Two opposite corners inside mean that the whole fanout lies inside, so copies near the
        // loads would still respect the constraint. A constraint from (0,0) to (20,20) admits a
        // fanout from (5,5) to (18,19) but not one that reaches x = 21. An atom without fanout
        // points passes.
        const bool inside = ok && (fanout.points == 0 || (constraint.contains(fanout.x_min, fanout.y_min) &&
                                                          constraint.contains(fanout.x_max, fanout.y_max)));
        if (inside)
            return false;
        if (m_verbose)
            fenro_debug_printf("QDUP: Atom %s has fanout bbox (%.2f,%.2f)-(%.2f,%.2f) but constraint bbox "
                               "(%.2f,%.2f)-(%.2f,%.2f); rejected!",
                               name, fanout.x_min, fanout.y_min, fanout.x_max, fanout.y_max, constraint.min_x,
                               constraint.min_y, constraint.max_x, constraint.max_y);
        return true;
    }
    const FITCC_DESIGN* fitcc = design.get_fitcc_design();
    const FITCC_ENV* env = design.get_fitcc_env();
    if (fitcc == nullptr || env == nullptr || env->get_xacto_region_list() == nullptr)
        return false;
    const int region = fitcc->get_atom_location_constraint(atom->get_id()).get_region_index();
    const FMAIN_XACTO_REGION_LIST& regions = *env->get_xacto_region_list();
    // No region, a floating one or one made of a single box does not stand in the way; several
    // boxes do.
    if (region < 0 || regions.is_floating(region))
        return false;
    const FMAIN_XACTO_REGION* record = regions.get_region(region);
    if (record == nullptr || record->get_boxes().size() <= 1)
        return false;
    if (m_verbose)
        fenro_debug_printf("QDUP: Atom %s has %zu region polygons; rejected!", name, record->get_boxes().size());
    return true;
}

// Divides the loads into at most two groups and states how many clusters each should yield.
// Changes the candidate: filtered_first is set when the first group holds filtered loads.
std::vector<FENRO_QDUP_ITERM_GROUP> FENRO_QDUP::group_iterms(FENRO_QDUP_RECORD& candidate, unsigned user_dup_constraint,
                                                             unsigned fanout_threshold)
{
    // A kind is filtered only if the flags say that such loads are present, and a constraint of
    // exactly 1 turns these three filters off. Loads on synchronizers are set apart in any case.
    const bool filter_global = user_dup_constraint != 1 && (candidate.flags & FENRO_QDUP_GLOBAL_LOADS) != 0;
    const bool filter_clock = user_dup_constraint != 1 && (candidate.flags & FENRO_QDUP_CLOCK_LOADS) != 0;
    const bool filter_async =
        user_dup_constraint != 1 && m_filter_async && (candidate.flags & FENRO_QDUP_ASYNC_LOADS) != 0;
    const auto yes_no = [](bool on) { return on ? "true" : "false"; };
    if (m_verbose)
        fenro_debug_printf("QDUP: Partitioning iterms of oterm %s (ud=%u global=%s clock=%s async=%s)",
                           FENRO_DESIGN::Get()->get_oterm_name(candidate.oterm), user_dup_constraint,
                           yes_no(filter_global), yes_no(filter_clock), yes_no(filter_async));
    FENRO_QDUP_VISITED visited;
    FENRO_QDUP_ITERM_GROUPS groups =
        fenro_qdup_partition_iterms(candidate.oterm, filter_global, filter_clock, filter_async, true, visited);
    const unsigned filtered_atoms = fenro_qdup_count_fanout_nodes(groups.filtered);
    const unsigned other_atoms = fenro_qdup_count_fanout_nodes(groups.other);
    if (m_verbose)
        fenro_debug_printf("QDUP: \tfiltered=%u other=%u", filtered_atoms, other_atoms);
    std::vector<FENRO_QDUP_ITERM_GROUP> out;
    if (!groups.filtered.empty())
    {
        // Filtered loads stay together as one cluster and go first, which makes them cluster 0 and
        // keeps them on the original driver. With a request of 3, the outcome is therefore up to 1
        // + 3 clusters.
        out.push_back({std::move(groups.filtered), 1});
        candidate.filtered_first = true;
    }
    if (!groups.other.empty())
    {
        unsigned k = user_dup_constraint;
        if (k == 0)
        {
            // Without a request the default is 4. With 1000 atoms and a threshold of 100,
            // derivation gives 1000 / 100 + 1 = 11; with 250 atoms it gives 3 and the minimum of 4
            // holds. The threshold test avoids a division by zero.
            k = 4;
            if (m_auto_derive_duplicates && fanout_threshold != 0)
                k = std::max(4u, other_atoms / fanout_threshold + 1);
            // The cap applies to automatic numbers only; a user's request is not cut by it.
            if (m_max_auto_duplicates != 0)
                k = std::min(k, static_cast<unsigned>(m_max_auto_duplicates));
        }
        // There cannot be more useful clusters than distinct atoms, so small groups lower the
        // number.
        out.push_back({std::move(groups.other), std::min(k, other_atoms)});
    }
    return out;
}

// Runs the partitioner chosen for each group and appends the clusters to the output. The result is
// false as soon as one group could not be split, yet clusters may have been added by then;
// duplicate_candidate discards them in that case.
bool FENRO_QDUP::partition_fanout(FENRO_QDUP_RECORD& candidate, std::vector<FENRO_QDUP_CLUSTER>& out,
                                  unsigned fanout_threshold)
{
    if (candidate.oterm == nullptr)
        FENRO_INTERNAL_ERROR("oterm != nullptr");
    const std::string name = FENRO_DESIGN::Get()->get_oterm_name(candidate.oterm);
    const FENRO_QDUP_CANDIDATE* root =
        m_candidate_manager.find(m_candidate_manager.get_parent_of_oterm(candidate.oterm));
    // Two records are used on purpose: the root's constraint sets the number of clusters, while
    // the driver's own only helps to choose the method.
    const FENRO_QDUP_CANDIDATE* record = m_candidate_manager.find(candidate.oterm);
    const unsigned user_dups = record != nullptr ? record->m_user_dup_constraint : 0;
    if (m_verbose)
        fenro_debug_printf("QDUP: Partitioning iterm fanout of driver %s...", name);
    const std::vector<FENRO_QDUP_ITERM_GROUP> groups =
        group_iterms(candidate, root != nullptr ? root->m_user_dup_constraint : 0, fanout_threshold);
    bool ok = !groups.empty();
    for (const FENRO_QDUP_ITERM_GROUP& group : groups)
    {
        if (m_verbose)
            fenro_debug_printf("QDUP: \tCreating %u clusters for %lu iterms...", group.k,
                               static_cast<unsigned long>(group.iterms.size()));
        // A group with one cluster is taken whole without looking at locations. Method 0 uses
        // clustering in mode 3 for more than 4 clusters or a user request, since the grid cannot
        // aim at a given number, and the grid otherwise. Methods 1 to 3 go straight to clustering
        // and other values to the grid. The old result is tested last so that each group is still
        // partitioned after a failure.
        if (group.k == 0 || group.iterms.empty())
            ok = false;
        else if (group.k == 1)
            out.push_back(group.iterms);
        else if (m_cluster_method == 0)
            ok = ((group.k > 4 || user_dups > 0) ? kmeans_partition(group.iterms, out, group.k, 3)
                                                 : grid_partition(group.iterms, out, name, fanout_threshold)) &&
                 ok;
        else if (m_cluster_method >= 1 && m_cluster_method <= 3)
            ok = kmeans_partition(group.iterms, out, group.k, m_cluster_method) && ok;
        else
            ok = grid_partition(group.iterms, out, name, fanout_threshold) && ok;
    }
    if (m_verbose)
        fenro_debug_printf("QDUP: Created %lu clusters for driver %s altogether ",
                           static_cast<unsigned long>(out.size()), name);
    return ok;
}

// Cuts the area of the loads into cells and makes each occupied cell a cluster. The usual case is
// four quadrants around the middle of the box; with I/O columns inside it, the cuts follow those
// columns. Loads without a location join no cluster.
bool FENRO_QDUP::grid_partition(const std::vector<CDB_ATOM_ITERM*>& loads, std::vector<FENRO_QDUP_CLUSTER>& out,
                                const std::string& driver_name, unsigned fanout_threshold) const
{
    FENRO_FLOAT_BBOX box;
    std::vector<std::pair<float, float>> where(loads.size(), {-1.0f, -1.0f});
    std::vector<bool> located(loads.size(), false);
    for (std::size_t i = 0; i < loads.size(); ++i)
        if (load_location(loads[i], where[i].first, where[i].second))
        {
            located[i] = true;
            box.add(where[i].first, where[i].second);
        }
    const int columns = io_columns_between(box.min_x, box.max_x);
    const unsigned fanout = fenro_qdup_count_fanout_nodes(loads);
    std::vector<float> column_cuts;
    std::vector<float> row_cuts;
    if (m_check_io_columns && columns > 0)
    {
        if (m_verbose)
            fenro_debug_printf(" -- Fanout is crossing %u I/O columns", static_cast<unsigned>(columns));
        const int lo = static_cast<int>(box.min_x);
        const int hi = static_cast<int>(box.max_x);
        // Each I/O column within the box becomes a cut, so no cluster straddles one. The
        // horizontal cut is added only when the fanout alone would justify more drivers.
        for (const int column : m_floorplan->get_io_column_xs())
            if (lo <= column && column <= hi)
                column_cuts.push_back(static_cast<float>(column));
        if (fanout >= fanout_threshold)
            row_cuts.push_back((box.min_y + box.max_y) / 2.0f);
    }
    else
    {
        column_cuts.push_back((box.min_x + box.max_x) / 2.0f);
        row_cuts.push_back((box.min_y + box.max_y) / 2.0f);
    }
    const std::size_t rows = row_cuts.size() + 1;
    const std::size_t cells = (column_cuts.size() + 1) * rows;
    // Gives the index of the first cut at or beyond the value, so a value on a cut belongs to the
    // lower side. With cuts at 30 and 60, the values 30, 45 and 75 fall into bands 0, 1 and 2;
    // past the last cut the index equals the number of cuts, which is why there is one more band
    // than cuts.
    const auto band = [](const std::vector<float>& cuts, float value) {
        const auto found = std::find_if(cuts.begin(), cuts.end(), [value](float cut) { return value <= cut; });
        return static_cast<std::size_t>(found - cuts.begin());
    };
    std::vector<FENRO_QDUP_CLUSTER> grid(cells);
    // Cells are stored column by column: with 2 rows, column band 1 and row band 1 give index 1 +
    // 2 * 1 = 3.
    for (std::size_t i = 0; i < loads.size(); ++i)
        if (located[i])
            grid[band(row_cuts, where[i].second) + rows * band(column_cuts, where[i].first)].push_back(loads[i]);
    std::size_t non_empty = 0;
    for (FENRO_QDUP_CLUSTER& cell : grid)
        if (!cell.empty())
        {
            out.push_back(std::move(cell));
            ++non_empty;
        }
    if (m_verbose)
        fenro_debug_printf("Fanout %u - crossing %u I/Os. Breaking into %d clusters (%u non-empty): x [%s] y [%s] - "
                           "reg %s",
                           fanout, static_cast<unsigned>(columns), static_cast<int>(cells),
                           static_cast<unsigned>(non_empty), cuts_text(column_cuts), cuts_text(row_cuts), driver_name);
    // With a single occupied cell nothing was split and the group counts as failed, although that
    // cell has already been appended.
    return non_empty >= 2;
}

// Groups the loads by position through m_kcluster. The two local vectors run in parallel: entry i
// of the locations belongs to entry i of the located loads, and the assignment comes back in the
// same order.
bool FENRO_QDUP::kmeans_partition(const std::vector<CDB_ATOM_ITERM*>& iterms, std::vector<FENRO_QDUP_CLUSTER>& out,
                                  unsigned k, int mode)
{
    std::vector<FENRO_KCLUSTER::LOCATION> locations;
    std::vector<CDB_ATOM_ITERM*> located;
    for (CDB_ATOM_ITERM* iterm : iterms)
        if (float x = 0.0f, y = 0.0f; iterm->get_my_node() != nullptr && load_location(iterm, x, y))
        {
            locations.emplace_back(x, y);
            located.push_back(iterm);
        }
    if (locations.empty())
        return false;
    std::vector<int> assignment;
    // The number of clusters is limited to the number of points, since there cannot be more
    // non-empty clusters than points.
    if (!m_kcluster.run(mode, &locations, assignment, std::min<unsigned>(k, static_cast<unsigned>(locations.size())),
                        -1))
        return false;
    // Stricter than the grid: a load left out for want of a location makes the sizes differ and
    // ends in an internal error.
    if (!(located.size() == assignment.size() && iterms.size() == assignment.size()))
        FENRO_INTERNAL_ERROR("iterms_to_cluster.size() == clusters.size()");
    std::vector<FENRO_QDUP_CLUSTER> groups;
    // Cluster numbers may have gaps, so the list grows on demand and empty entries are dropped
    // below. An assignment of 0, 2, 0 builds three entries, of which entry 1 is empty, and yields
    // two clusters.
    for (std::size_t i = 0; i < located.size(); ++i)
    {
        const std::size_t cluster = static_cast<std::size_t>(assignment[i]);
        if (groups.size() <= cluster)
            groups.resize(cluster + 1);
        groups[cluster].push_back(located[i]);
    }
    int count = 0;
    for (FENRO_QDUP_CLUSTER& group : groups)
        if (!group.empty())
        {
            out.push_back(std::move(group));
            ++count;
        }
    return count >= 2;
}
