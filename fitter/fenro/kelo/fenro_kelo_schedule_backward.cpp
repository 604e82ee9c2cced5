// Backward moves of a register stage: into the kelo site above the critical register's input, or into the
// driver's ALM when no kelo site lies between.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_kelo_reschedule.h"
#include "fitter/fenro/h/fenro_kelo_scheduling.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/vcm/h/vcm.h"

#include <vector>

namespace
{
// The atom and the driver of the load across hierarchy lie in `netlist`.
bool in_netlist(const CDB_ATOM_ITERM* load, const CDB_ATOM_NETLIST* netlist)
{
    // The driver is looked up through hierarchy boundaries, so a load whose real driver sits in
    // another netlist is caught. An undriven load passes on its own netlist alone.
    const CDB_ATOM_OTERM* source = load->get_source(CDB_TRAVERSE::FLATTEN);
    return load->get_my_node()->get_parent_netlist() == netlist &&
           (source == nullptr || source->get_my_node()->get_parent_netlist() == netlist);
}

// The loads of a merged kelo register's output, which the new stage re-drives; false when one may not move.
bool collect_kelo_loads(const CDB_ATOM_NODE* kelo, const CDB_ATOM_NETLIST* netlist, std::vector<CDB_ATOM_ITERM*>& out)
{
    // The loads only change driver, so the relaxed test is enough for them. On failure `out` keeps
    // what was added so far; callers then give up before making any edit.
    for (CDB_ATOM_ITERM* load : kelo->get_output_term_by_type(FENRO_PORT_REG_Q)->fanout())
    {
        if (!load->get_my_node()->is_modifiable() || is_dont_touch_for_reschedule(load->get_my_node(), true) ||
            !in_netlist(load, netlist))
            return false;
        out.push_back(load);
    }
    return true;
}

// Works from a collected list and not from the live fanout, which changes with each load that is
// moved.
void redrive_all(const std::vector<CDB_ATOM_ITERM*>& loads, CDB_ATOM_OTERM* driver)
{
    for (CDB_ATOM_ITERM* load : loads)
        fenro_redrive(load, driver);
}

// Call it only after the loads have been re-driven; a load left anywhere in the hierarchy raises
// an internal error, since deleting the register would leave it undriven.
void delete_merged_kelo(CDB_ATOM_NODE* kelo)
{
    if (kelo->get_output_term_by_type(FENRO_PORT_REG_Q)->has_fanout(true))
        FENRO_INTERNAL_ERROR("!q->has_fanout(CDB_TRAVERSE::FLATTEN)");
    FENRO_AMU::Get()->delete_atom(kelo);
}
} // namespace

// Moves the stage behind `sink` one site up the routing tree. That site also feeds other sinks, so
// each register below it must be able to merge into the stage, or those paths would gain a
// register. All refusals here come before the first netlist edit, so false leaves the netlist as
// it was.
bool FENRO_KELO_SCHEDULING::schedule_backward(CDB_ATOM_ITERM* sink)
{
    if (!can_reschedule_kelo_backward(sink))
        return false;
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    FENRO_AMU& amu = *FENRO_AMU::Get();
    CDB_ATOM_NODE* reg = sink->get_my_node();
    const bool is_kelo = design.is_kelo_reg(reg);
    bool power_up = false;
    const bool dont_care = amu.get_power_up(reg, power_up);
    if (!is_kelo)
    {
        // An ALM register defined to power up high never moves into a kelo site by this route.
        if (power_up && !dont_care)
            return false;
        const DEV_FAMILY_ENUM family = design.get_internal_family_enum();
        // Family 52 takes a defined low or a don't-care power-up. The fixed power-up families take
        // don't-care only, so a defined low on family 28 is refused; other families are refused
        // outright.
        if (family != 52 && !(fenro_has_fixed_kelo_power_up(family) && dont_care))
            return false;
    }
    CDB_ATOM_OTERM* crit = sink->get_source();
    if (crit == nullptr || !build(crit))
        return false;
    // The parent of the sink's node is the nearest site above the register. If that is the root,
    // no kelo site lies between, and the driver's ALM is the only place left.
    const int d = get_parent(design.get_chip_db_entry()->get_routing()->get_sink_re(sink));
    if (is_root(d))
        return schedule_backward_to_alm(sink);

    std::vector<int> leaves;
    collect_leaves(d, leaves);
    const CDB_ATOM_NETLIST* netlist = reg->get_parent_netlist();
    std::vector<CDB_ATOM_ITERM*> merge_iterms;
    std::vector<CDB_ATOM_NODE*> merge_atoms;
    // The leaves include `sink` itself, which has passed the backward test already and is not
    // compared with itself.
    for (const int leaf : leaves)
    {
        CDB_ATOM_ITERM* m = get_port_input_term(leaf);
        if (crit->get_my_node()->get_parent_netlist() != netlist || !in_netlist(m, netlist))
            return false;
        if (m->get_source() != crit)
            FENRO_INTERNAL_ERROR("merge_iterm->get_source(CDB_TRAVERSE::LOCAL) == crit_oterm");
        CDB_ATOM_NODE* a = m->get_my_node();
        if (m != sink && (!can_reschedule_kelo_backward(m) || !same_input_source(reg, a, FENRO_PORT_REG_CLK) ||
                          !same_power_up(reg, a)))
            return false;
        // An ALM register keeps its atom and is bypassed later, so its data input moves to the new
        // stage. A merged kelo register disappears, so its loads move instead. With a kelo `sink`,
        // an ALM register A and a kelo register K driving p and q, the lists become {A's data, p,
        // q} and {A, K}.
        if (!design.is_kelo_reg(a))
        {
            merge_iterms.push_back(m);
            merge_atoms.push_back(a);
        }
        else if (m != sink)
        {
            if (!collect_kelo_loads(a, netlist, merge_iterms))
                return false;
            merge_atoms.push_back(a);
        }
    }
    if (is_leaf(d) || is_root(d))
        FENRO_INTERNAL_ERROR("!is_leaf(re_id) && !is_root(re_id)");
    const int gid = get_re_gid(d);

    CDB_ATOM_OTERM* q = nullptr;
    // A kelo register is simply relocated and keeps its connections, which is why it entered
    // neither list. An ALM register needs a new atom at the site, fed by the critical driver.
    if (is_kelo)
    {
        amu.set_gid(reg, gid, true);
        q = reg->get_output_term_by_type(FENRO_PORT_REG_Q);
    }
    else
    {
        q = create_kelo_register_at(reg, gid);
        CDB_ATOM_NODE* stage = q->get_my_node();
        VCM_CONNECTION connection;
        connection.set_source(crit);
        connection.set_dest(stage->get_input_term_by_type(FENRO_PORT_REG_DATA));
        amu.connect_iterm_vcm(connection);
        // The power-up is set explicitly from the values read before the edits, so the new stage
        // starts as the old one did.
        amu.set_power_up(stage, power_up, dont_care);
    }
    // The loads have to leave the merged kelo registers first, because delete_merged_kelo stops on
    // a remaining load. Bypassing the ALM registers then keeps one register on each path.
    redrive_all(merge_iterms, q);
    for (CDB_ATOM_NODE* a : merge_atoms)
        if (design.is_kelo_reg(a))
            delete_merged_kelo(a);
        else
            set_register_bypass(a, true);
    return true;
}

// Merges the kelo registers fed by the driver into one register in the driver's ALM. A LUT driver
// gets a new register behind it, while a flagged register driver has its bypass switched off and
// holds the stage itself. On success `sink` may have been deleted together with its register, so
// the caller must not use it again.
bool FENRO_KELO_SCHEDULING::schedule_backward_to_alm(CDB_ATOM_ITERM* sink)
{
    if (!fenro_reschedule_to_alm_enabled())
        return false;
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    FENRO_AMU& amu = *FENRO_AMU::Get();
    CDB_ATOM_OTERM* crit = sink->get_source();
    if (crit == nullptr)
        return false;
    CDB_ATOM_NODE* drv = crit->get_my_node();
    CDB_ATOM_NODE* sink_atom = sink->get_my_node();
    const bool drv_is_register = drv->is_ff();
    if (!drv_is_register && !drv->is_lcell_comb())
        return false;
    if (drv_is_register && (!ff_cga_flag5(drv) || !same_input_source(drv, sink_atom, FENRO_PORT_REG_CLK)))
        return false;

    const CDB_RE_ROUTING& routing = *design.get_chip_db_entry()->get_routing();
    const bool fixed_power_up = fenro_has_fixed_kelo_power_up(design.get_internal_family_enum());
    std::vector<CDB_ATOM_ITERM*> merge_iterms;
    std::vector<CDB_ATOM_NODE*> merge_atoms;
    bool all_dont_care = true;
    const CDB_ATOM_ITERM* previous = nullptr;
    const int root = routing.get_source_re(crit);
    for (const int re : root == -1 ? std::vector<int>{} : routing.get_subtree_preorder(root))
    {
        // Only live end points of the route that lead to an atom input matter; erased elements,
        // inner nodes and ports without a terminal are passed over.
        if (routing.is_erased(re) || routing.get_first_child_re(re) != -1 || !routing.is_port_re(re) ||
            routing.get_port_record(re).m_iterm == nullptr)
            continue;
        CDB_ATOM_ITERM* m = get_port_input_term(re);
        // Neighbouring end points can belong to the same input. Taking it once keeps its register
        // from being listed, and later deleted, twice.
        if (m == previous)
            continue;
        previous = m;
        CDB_ATOM_NODE* k = m->get_my_node();
        // Only location indexes below -1 continue: -2 goes on, while -1 and 0 end the move.
        if (k->get_location_index() >= -1)
            return false;
        if (!can_reschedule_kelo_backward(m) || !same_input_source(sink_atom, k, FENRO_PORT_REG_CLK) ||
            !same_power_up(sink_atom, k))
            return false;
        bool high = false;
        const bool k_dont_care = amu.get_power_up(k, high);
        // The new register is created with a low power-up, so a defined high cannot be kept. Where
        // the kelo power-up is fixed, a defined low is refused as well.
        if ((high || fixed_power_up) && !k_dont_care)
            return false;
        all_dont_care = all_dont_care && k_dont_care;
        if (!collect_kelo_loads(k, k->get_parent_netlist(), merge_iterms))
            return false;
        merge_atoms.push_back(k);
    }

    const bool saved_flag = amu.vcm_disconnect_option();
    // The disconnect option depends on the kind of driver and is shared state, so the caller's
    // setting is saved first and put back below.
    amu.set_vcm_disconnect_option(!drv_is_register);
    if (design.get_tdb()->has_vcm_pending_changes())
        FENRO_INTERNAL_ERROR("!m_tdb_api->has_vcm_pending_changes()");
    // Nothing is pending here, so going back to this checkpoint undoes just the edits of this
    // move.
    const std::uint64_t cp = amu.get_vcm()->get_checkpoint_id();
    // A register driver already has the right Q, so the loads go straight to it. A new register
    // uses the sink's atom as its template and must therefore be made before that atom is deleted.
    CDB_ATOM_OTERM* q = crit;
    if (drv_is_register)
        set_register_bypass(drv, false);
    else
        q = create_kelo_flop(sink_atom, all_dont_care);
    redrive_all(merge_iterms, q);
    for (CDB_ATOM_NODE* k : merge_atoms)
        delete_merged_kelo(k);
    // Restored before the search for a location, so both exits below leave the caller's setting in
    // place.
    amu.set_vcm_disconnect_option(saved_flag);
    if (!drv_is_register)
    {
        CDB_ATOM_NODE* stage = q->get_my_node();
        const int gid = find_alm_ff_location(drv, stage);
        // The search needs the finished register, so a lack of sites shows only after the edits,
        // and the checkpoint has to take them back.
        if (gid == -1)
        {
            amu.restore_vcm_checkpoint(cp);
            return false;
        }
        amu.set_gid(stage, gid, false);
    }
    return true;
}
