// Carrying out a register move's plan: new kelo registers at the chosen routing slots take over the loads
// below them, the registers the move replaces are deleted (kelo) or bypassed (ALM), and bypassed LAB
// registers the move needs again are enabled. Every change is queued in the connection manager, so the
// move's checkpoint takes all of it back.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_keys.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_tdb_api.h"

#include "host/core/h/ksym.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/place_db.h"
#include "host/vcm/h/vcm.h"

namespace
{
// The leaves of the slot at `gid`, whole subtree; internal errors for a gid without slot node.
std::vector<CDB_ATOM_ITERM*> slot_leaves(const RE_FOREST& trees, unsigned gid)
{
    const RE_NON_TERMINAL* slot = trees.find_slot(static_cast<int>(gid));
    if (slot == nullptr)
        FENRO_INTERNAL_ERROR("node != nullptr");
    std::vector<CDB_ATOM_ITERM*> leaves;
    collect_slot_leaves(*slot, leaves);
    return leaves;
}

// Looks up whatever register occupies the location now and creates its IRTM_FF record if there is
// none yet. A location without a usable register is an internal error.
IRTM_FF& ff_placed_at(IRTM_MANAGER& manager, int gid)
{
    IRTM_FF* ff = manager.get_or_create_ff(PLACE_DB::get()->get_atom(gid));
    if (ff == nullptr)
        FENRO_INTERNAL_ERROR("ff != nullptr");
    return *ff;
}
} // namespace

// Walks the subtree depth first and appends to the vector without clearing it. A child that is
// neither a leaf nor a slot stops the walk with an internal error in the recursive call.
void collect_slot_leaves(const RE_NODE& slot, std::vector<CDB_ATOM_ITERM*>& leaves)
{
    if (!slot.is_slot())
        FENRO_INTERNAL_ERROR("is_slot()");
    for (RE_NODE* child : slot.get_children())
    {
        if (child->is_leaf())
            leaves.push_back(child->cast_to_leaf()->get_iterm());
        else
            collect_slot_leaves(*child, leaves);
    }
}

// Runs in fixed phases: check every slot, create the new registers and move the loads, set
// power-ups, remove the replaced registers, then enable bypassed ones. Both false returns lie in
// the checking phase, so a refused move has not touched the netlist. The atom of ff serves as the
// template for each new register.
bool IRTM_MANAGER::create_kelo_registers(IRTM_FF& ff, IRTM_MOVE& move)
{
    CDB_ATOM_NODE* reg = ff.get_atom();
    const CDB_ATOM_OTERM* clock = nullptr;
    bool clock_inverted = false;
    // An undriven clock input leaves clock null and clock_inverted false, and they are passed on
    // that way to each new register.
    if (const CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(DB_IPORT_CLK);
        clk != nullptr && clk->get_source(CDB_TRAVERSE::LOCAL) != nullptr)
    {
        clock = clk->get_source(CDB_TRAVERSE::LOCAL);
        clock_inverted = clk->is_inverted();
    }
    const CDB_ATOM_NETLIST* netlist = reg->get_parent_netlist();
    for (const unsigned gid : move.slot_gids)
    {
        // The new register is a copy of reg and has to drive all leaves of the slot, so a leaf in
        // a different netlist refuses the whole move. No fail_reason is set in this case.
        for (const CDB_ATOM_ITERM* leaf : slot_leaves(m_trees, gid))
            if (leaf->get_my_node()->get_parent_netlist() != netlist)
                return false;
        // A slot another register took since the routed trees were read holds no second one.
        if (PLACE_DB::get()->get_atom(static_cast<int>(gid)) != nullptr)
        {
            move.fail_reason = IRTM_FAIL_NO_SLOT;
            return false;
        }
    }

    if (m_dump_verilog)
        move.dump_verilog("golden");
    fenro_debug_printf("    creating %d KELO atoms", static_cast<int>(move.slot_gids.size()));
    for (const unsigned gid : move.slot_gids)
    {
        // The source is read here, per slot, and not kept from the checks, so each new register is
        // fed by whatever drives its leaves at that moment. A slot without leaves gives a null
        // source and nothing to reconnect.
        const std::vector<CDB_ATOM_ITERM*> leaves = slot_leaves(m_trees, gid);
        CDB_ATOM_OTERM* source = leaves.empty() ? nullptr : leaves.front()->get_source(CDB_TRAVERSE::LOCAL);
        CDB_ATOM_OTERM* out = create_kelo_register(reg, source, clock, clock_inverted, static_cast<int>(gid));
        for (CDB_ATOM_ITERM* leaf : leaves)
        {
            // The new register has a single data input, so it can only replace one driver: all
            // leaves must share the source of the first.
            if (leaf->get_source(CDB_TRAVERSE::LOCAL) != source)
                FENRO_INTERNAL_ERROR("iterm->get_source(CDB_TRAVERSE::LOCAL) == src_oterm");
            // Each load keeps its own inversion and global flag; the new register itself is fed
            // without inversion, so the polarity at the load stays the same.
            reconnect_load(out, leaf, leaf->is_inverted(), leaf->is_global());
        }
        move.created_ids.insert(static_cast<int>(out->get_my_node()->get_id()));
    }
    // At this point the new registers exist and the ones they replace have not yet been deleted or
    // bypassed.
    m_power_up.set_kelo_power_ups(move);

    FENRO_AMU& amu = *FENRO_AMU::Get();
    for (const int gid : move.bypass_locs)
    {
        IRTM_FF& bypassed = ff_placed_at(*this, gid);
        if (bypassed.is_bypassed())
            FENRO_INTERNAL_ERROR("!ff->is_bypassed()");
        CDB_ATOM_NODE* atom = bypassed.get_atom();
        // The hint reads the neighbours from the register's connections, which
        // delete_kelo_register rewires below, so it has to be recorded first.
        m_hints.record_flop_bypass(atom, move.kind == IRTM_MOVE_KIND::FORWARD);
        move.removed_ids.insert(static_cast<int>(atom->get_id()));
        // A register that this same move created and now removes counts as removed only.
        move.created_ids.erase(static_cast<int>(atom->get_id()));
        if (CUT_ATOM_UTIL::is_kelo_marked_reg(atom))
        {
            // The deletion also erases the IRTM_FF record, so neither bypassed nor atom may be
            // used afterwards; the lines below the continue are for ALM registers, which stay in
            // place.
            delete_kelo_register(atom);
            continue;
        }
        amu.set_register_bypass_vcm(atom, true);
        bypassed.set_requested_kind(IRTM_MOVE_KIND::NONE);
        bypassed.set_hold_flag(false);
    }
    for (const int gid : move.reenable_locs)
    {
        IRTM_FF& enabled = ff_placed_at(*this, gid);
        if (!enabled.is_bypassed())
            FENRO_INTERNAL_ERROR("ff->is_bypassed()");
        CDB_ATOM_NODE* atom = enabled.get_atom();
        // Kelo registers are deleted instead of bypassed, so only a LAB register can be waiting
        // here to be enabled.
        if (CUT_ATOM_UTIL::is_kelo_marked_reg(atom))
            FENRO_INTERNAL_ERROR("!CUT_ATOM_UTIL::is_kelo_marked_reg(atom)");
        amu.set_register_bypass_vcm(atom, false);
        fenro_debug_printf("    Re-enabled LAB atom %d at (%u) %s -- %s", static_cast<int>(atom->get_id()),
                           static_cast<unsigned>(gid), m_design.get_location_name(gid), get_atom_hpath(atom));
        move.created_ids.insert(static_cast<int>(atom->get_id()));
    }
    return true;
}

// Copies the template, places the copy on the slot and connects its data and clock. It returns the
// Q output without loads moved to it; the caller reconnects those.
CDB_ATOM_OTERM* IRTM_MANAGER::create_kelo_register(const CDB_ATOM_NODE* tmpl, CDB_ATOM_OTERM* source,
                                                   const CDB_ATOM_OTERM* clock, bool clock_inverted, int gid)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    CDB_ATOM_NODE* node = amu.duplicate_atom(tmpl, fenro_rtm_new_atom_name(tmpl, "IRTM"), true);
    amu.set_gid(node, gid, true);
    // The router keeps the register on the slot the move chose: moved elsewhere (back onto the site of the
    // register it replaces, say) the move would change nothing of what it is evaluated for.
    A2C_INTERFACE::get_instance()->set_atom_metadata(node, KSYM::use("RETIMER_NO_TOUCH"), KSYM::use("LOCKED"));
    // The record has to exist from the start: delete_kelo_register raises an internal error for a
    // register that find_ff does not know.
    get_or_create_ff(node);
    VCM_CONNECTION data;
    data.set_source(source);
    data.set_dest(node->get_input_term_by_type(DB_IPORT_DATA_IN));
    amu.connect_iterm_vcm(data);
    amu.place_kelo_reg(gid, clock, clock_inverted);
    if (m_kelo_verbose)
        fenro_debug_printf("    Created KELO atom %d at (%u) %s -- %s", static_cast<int>(node->get_id()),
                           static_cast<unsigned>(gid), m_design.get_location_name(gid), get_atom_hpath(node));
    // From here on save_golden_points leaves this register out of the golden points.
    m_hints.record_atom_creation(node);
    return node->get_output_term_by_type(DB_OPORT_Q);
}

// Takes a kelo register out of its path: its loads go to its data source, its record is erased,
// and the atom is deleted last.
void IRTM_MANAGER::delete_kelo_register(CDB_ATOM_NODE* atom)
{
    if (!CUT_ATOM_UTIL::is_kelo_marked_reg(atom))
        FENRO_INTERNAL_ERROR("CUT_ATOM_UTIL::is_kelo_marked_reg(atom)");
    if (find_ff(atom) == nullptr)
        FENRO_INTERNAL_ERROR("ff != nullptr");
    const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_IPORT_DATA_IN);
    CDB_ATOM_OTERM* source = data != nullptr ? data->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
    if (const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q); q != nullptr && q->has_fanout(true))
    {
        // The loads are copied first because reconnect_load disconnects each one from q, which
        // would change the fanout while it is being walked.
        const std::vector<CDB_ATOM_ITERM*> loads(q->fanout(CDB_TRAVERSE::FLATTEN).begin(),
                                                 q->fanout(CDB_TRAVERSE::FLATTEN).end());
        for (CDB_ATOM_ITERM* load : loads)
            reconnect_load(source, load, load->is_inverted(), load->is_global());
    }
    const int gid = atom->get_location_index();
    if (!irtm_util()->is_kelo_gid(gid))
        FENRO_INTERNAL_ERROR("util()->is_kelo_gid(re_gid)");
    // The record is found through the atom placed at the location, so this has to come before
    // delete_atom.
    if (erase_ff(PLACE_DB::get()->get_atom(gid)->get_id()) != 1)
        FENRO_INTERNAL_ERROR("num_erased == 1");
    FENRO_AMU::Get()->delete_atom(atom);
}

// Moves one load to a new source, disconnecting it first if it is driven. The inversion and global
// flag come in as values read before the disconnect, so the disconnect cannot affect them. It
// returns true in every case.
bool IRTM_MANAGER::reconnect_load(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* iterm, bool inverted, bool global)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    if (iterm->get_source(CDB_TRAVERSE::LOCAL) != nullptr)
        amu.disconnect_iterm_vcm(iterm);
    VCM_CONNECTION connection;
    connection.set_source(source);
    connection.set_dest(iterm);
    connection.set_inverted(inverted);
    connection.set_routing(global ? 2 : 0);
    amu.connect_iterm_vcm(connection);
    return true;
}
