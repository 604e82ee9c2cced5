// Forward move of a register stage into the kelo sites just below its output.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_kelo_reschedule.h"
#include "fitter/fenro/h/fenro_kelo_scheduling.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/place/h/place_db.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>
#include <iterator>

namespace
{
// The LUT input an inserted inverter takes its signal on.
constexpr int INVERTER_INPUT = 4;
// Must denote the same LUT input as INVERTER_INPUT: the mask is built from that index, while the
// terminal is looked up by this port type.
constexpr int INVERTER_INPUT_PORT = 16;

// For loads without a driver; unlike fenro_redrive it does not disconnect anything first.
void connect_from(CDB_ATOM_ITERM* load, CDB_ATOM_OTERM* driver)
{
    VCM_CONNECTION connection;
    connection.set_source(driver);
    connection.set_dest(load);
    FENRO_AMU::Get()->connect_iterm_vcm(connection);
}

// The free LUT cell of the register's ALE half; -1 (after an internal error) when the ALE has none.
int inverter_site(const CDB_ATOM_NODE* reg)
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const FENRO_AMU& amu = *FENRO_AMU::Get();
    const int location = reg->get_location_index();
    LAB::LAB_SUBLOCATION_INFO info;
    int x = 0;
    int y = 0;
    // The register must sit in an ordinary register location, because the group and half read here
    // decide which LUT cell can feed it.
    if (location < 0 || design.is_lab_kelo_location(location) || !amu.get_gid_sublocation_info(location, info) ||
        info.type != LAB::LAB_LOCATION_FF || !PLACE_DB::get()->get_xy_from_gid(location, x, y))
        FENRO_INTERNAL_ERROR("gid != DEV_ILLEGAL_GLOBAL_ID");
    // One half is expected to have exactly one LUT cell, so that the choice is unambiguous. The
    // cell may still be occupied; the caller checks that.
    const auto range = amu.get_sublocation_range(info.group, info.half, LAB::LAB_LOCATION_LUT);
    if (range.size() != 1)
        FENRO_INTERNAL_ERROR("boost::size(range) == 1");
    const int gid = amu.find_sublocation_gid(x, y, range.front());
    if (gid == -1)
        FENRO_INTERNAL_ERROR("gid != DEV_ILLEGAL_GLOBAL_ID");
    return gid;
}
} // namespace

// Creates one copy of the stage at node `re` and hands it all the sinks below that node.
// schedule_forward calls it once for each child of the root that needs a copy, so together the
// copies cover the old register's loads.
void FENRO_KELO_SCHEDULING::move_stage_to(const FORWARD_MOVE& move, int re)
{
    if (is_leaf(re) || is_root(re))
        FENRO_INTERNAL_ERROR("!is_leaf(re_id) && !is_root(re_id)");
    CDB_ATOM_OTERM* q = create_kelo_register_at(move.reg, get_re_gid(re));
    FENRO_AMU& amu = *FENRO_AMU::Get();
    std::vector<int> leaves;
    collect_leaves(re, leaves);
    for (const int leaf : leaves)
    {
        CDB_ATOM_ITERM* m = get_port_input_term(leaf);
        // Each sink must still hang on the critical output. A sink already moved to another copy
        // would show up here.
        if (m->get_source(CDB_TRAVERSE::FLATTEN) != move.crit)
            FENRO_INTERNAL_ERROR("dst_iterm->get_source() == crit_oterm");
        fenro_redrive(m, q);
    }
    CDB_ATOM_NODE* stage = q->get_my_node();
    // The driver depends on the kind of move: a relocated kelo register is replaced, so copies
    // take its data source, while an ALM register is bypassed and goes on feeding them from its
    // output.
    connect_from(stage->get_input_term_by_type(FENRO_PORT_REG_DATA), move.new_driver);
    amu.set_power_up(stage, move.power_up, move.dont_care);
    if (move.new_regs != nullptr)
        move.new_regs->push_back(stage);
}

// Complements the data that reaches the register, either inside the LUT that drives it or through
// an inverter placed in the register's own ALE half. Each refusal comes before the first edit, so
// the caller can give up on false without undoing anything.
bool FENRO_KELO_SCHEDULING::invert_register_input(const FORWARD_MOVE& move)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    CDB_ATOM_NODE* reg = move.reg;
    // The forward test also lets ENA and SCLR through; inverting the stored value is limited to
    // registers with clock and data alone.
    if (!has_only_clock_and_data(reg))
        return false;
    CDB_ATOM_ITERM* d_in = reg->get_input_term_by_type(FENRO_PORT_REG_DATA);
    CDB_ATOM_OTERM* src = d_in->get_source();
    // The driving LUT may be complemented only if this register is its sole load, since another
    // load would receive the wrong polarity.
    if (src->get_number_of_fanout() == 1 && amu.can_invert_oterm(src))
    {
        amu.invert_lut_output(src);
        return true;
    }
    const int gid = inverter_site(reg);
    // The inverter needs an empty LUT cell in a half that is not otherwise in use.
    if (PLACE_DB::get()->get_atom(gid) != nullptr || fenro_half_wirelut_in_use(gid, reg))
        return false;
    // An atom of the same ALE that reads the register's output also rules the inverter out.
    for (const CDB_ATOM_NODE* other : PLACE_DB::get()->get_ale_atoms_of(reg))
        for (const CDB_ATOM_ITERM* iterm : other->iterms())
            if (other != reg && iterm->get_source(CDB_TRAVERSE::FLATTEN) == move.crit)
                return false;
    // Rows are read active-low: the rows where the input reads low are the inverter's ones.
    const CDB_LUTMASK mask(6, CDB_LUTMASK::imask(6, INVERTER_INPUT));
    CDB_ATOM_NODE* lut = amu.create_lut(reg, reg->get_string_hpath() + "~schfwd", mask, true);
    // The inverter goes to the checked cell before it is wired up, so its connections are made
    // between placed atoms.
    amu.set_gid(lut, gid, false);
    CDB_ATOM_ITERM* lut_in = lut->get_input_term_by_type(INVERTER_INPUT_PORT);
    // The connection manager routes the inverter's two connections afresh: handing src's routing over to the
    // inverter would take the routes to src's other loads along with it and leave them in the inverter's tree.
    amu.disconnect_iterm_vcm(d_in);
    connect_from(lut_in, src);
    connect_from(d_in, lut->get_output_term_by_type(FENRO_PORT_LUT_OUT));
    return true;
}

// Moves the stage down to the sites directly below the driver's root, one register per site, so
// that each path to a load still crosses exactly one. The checks run over all sites before
// anything is edited. Registers that now hold the stage are appended to `new_regs` when it is
// given.
bool FENRO_KELO_SCHEDULING::schedule_forward(CDB_ATOM_OTERM* driver, std::vector<CDB_ATOM_NODE*>* new_regs)
{
    if (!can_reschedule_kelo_forward(driver, false) || !build(driver))
        return false;
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    FENRO_AMU& amu = *FENRO_AMU::Get();
    const int root = get_root_re_id(driver);
    FORWARD_MOVE move;
    move.crit = driver;
    move.reg = driver->get_my_node();
    move.new_regs = new_regs;
    move.dont_care = amu.get_power_up(move.reg, move.power_up);
    const bool is_kelo = design.is_kelo_reg(move.reg);
    // The child nodes are copied out first because their order matters later: the first one is
    // treated apart from the rest.
    std::vector<int> child_ids;
    for (const auto& edge : children(root))
        child_ids.push_back(edge.second);
    if (child_ids.empty())
        FENRO_INTERNAL_ERROR("!child_re_ids.empty()");

    // Needed only when an ALM register with a defined power-up enters a fixed power-up site. A
    // kelo register already sits in such a site, and a don't-care value has nothing to preserve.
    const bool must_invert =
        !is_kelo && !move.dont_care && fenro_has_fixed_kelo_power_up(design.get_internal_family_enum());
    const CDB_ATOM_NETLIST* netlist = move.reg->get_parent_netlist();
    std::vector<CDB_ATOM_ITERM*> invert_iterms;
    for (const int h : child_ids)
    {
        // A load directly below the root means there is no kelo site on that path. The whole move
        // is then handed over to the ALM variant, which starts again from the driver; nothing has
        // been changed so far.
        if (is_leaf(h))
            return schedule_forward_to_alm(driver, new_regs);
        std::vector<int> leaves;
        collect_leaves(h, leaves);
        for (const int leaf : leaves)
        {
            CDB_ATOM_ITERM* m = get_port_input_term(leaf);
            const CDB_ATOM_OTERM* source = m->get_source(CDB_TRAVERSE::FLATTEN);
            if (m->get_my_node()->get_parent_netlist() != netlist ||
                (source != nullptr && source->get_my_node()->get_parent_netlist() != netlist))
                return false;
            if (!must_invert)
                continue;
            // Inverting a load alters how its atom reads the input, so the strict test applies
            // here and not the relaxed one.
            if (!amu.can_invert_iterm(m) || is_dont_touch_for_reschedule(m->get_my_node(), false))
                return false;
            invert_iterms.push_back(m);
        }
    }

    // The copies stand in for the kelo register and do not follow it, so they read what it reads.
    if (is_kelo)
        move.new_driver = move.reg->get_input_term_by_type(FENRO_PORT_REG_DATA)->get_source();
    else
    {
        move.new_driver = driver;
        if (!invert_iterms.empty())
        {
            // This is the last point at which the move can be refused.
            if (!invert_register_input(move))
                return false;
            // The loads undo the inversion made ahead of the register, so their logic sees the
            // original polarity.
            for (CDB_ATOM_ITERM* m : invert_iterms)
                amu.invert_iterm(m);
            // The stage now stores the complement, so its start value flips as well: a defined low
            // (false) becomes high (true).
            move.power_up = !move.power_up;
            if (fenro_msg_debug_enabled(FENRO_DEBUG_LEVEL))
                fenro_debug_printf("Schedule forward Fixed Power up -- %s (%d) -- %s", move.reg->get_string_hpath(),
                                   static_cast<int>(move.reg->get_id()),
                                   design.get_location_name(move.reg->get_location_index()));
        }
    }
    // Visits every child except the first, from last to first: for 7, 9, 12 it handles 12 and then
    // 9, and 7 follows below. With a single child the loop does not run.
    for (auto it = child_ids.rbegin(); it != std::prev(child_ids.rend()); ++it)
        move_stage_to(move, *it);
    const int first = child_ids.front();
    if (is_kelo)
    {
        if (is_leaf(first) || is_root(first))
            FENRO_INTERNAL_ERROR("!is_leaf(re_id) && !is_root(re_id)");
        // By now the other sinks have moved to copies, and the original still drives those below
        // the first child, so changing its location is enough. It also had to stay unchanged until
        // the copies were made from it.
        amu.set_gid(move.reg, get_re_gid(first), true);
        if (new_regs != nullptr)
            new_regs->push_back(move.reg);
    }
    else
    {
        move_stage_to(move, first);
        // The bypass comes last, after every copy has been taken from this register. Its output
        // then passes the data through to the copies.
        set_register_bypass(move.reg, true);
    }
    return true;
}
