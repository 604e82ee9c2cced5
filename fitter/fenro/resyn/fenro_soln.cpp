// The RESYN solution: building the decomposed network as new LUTs, proving it equal to the old cone, and
// replacing the root by it.

#include "fitter/fenro/h/fenro_resyn_soln.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_packed_ff.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/fenro/h/fenro_vars.h"
#include "fitter/fenro/h/fenro_verify.h"
#include "fitter/fenro/h/fenro_verify_dump.h"
#include "fitter/fenro/h/fenro_verilog.h"
#include "host/bdd/h/bdd_qbdd.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_node.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <set>
#include <string>

namespace
{

// One LUT input position of a new LUT before the rotation.
struct INPUT_SLOT
{
    // Null marks a port that the function does not use.
    CDB_ATOM_OTERM* driver = nullptr;
    int weight = INT_MAX; // the driver's margin, less the same-LAB delay when it has no placement yet
    // Index into the LUT's input list, and so the input's place in the mask before the rotation.
    int position = 0;
};

// Free positions first; then larger weights first (the smallest margin ends on the last LUT input); ties
// keep their position order.
bool slot_before(const INPUT_SLOT& a, const INPUT_SLOT& b)
{
    if ((a.driver == nullptr) != (b.driver == nullptr))
        return a.driver == nullptr;
    if (a.weight != b.weight)
        return a.weight > b.weight;
    return a.position < b.position;
}

// "<root>_RESYN", with a number added when an atom of that name exists.
std::string new_lut_name(const CDB_ATOM_NODE* root)
{
    // The netlist is asked again for each new LUT, so several LUTs of one root get different names
    // as long as each is created before the next name is made.
    const CDB_ATOM_NETLIST* netlist = FENRO_DESIGN::Get()->get_atom_netlist();
    const std::string base = root->get_string_hpath() + "_RESYN";
    std::string name = base;
    for (int n = 1; netlist->find_atom(name) != nullptr; ++n)
        name = base + "_" + std::to_string(n);
    return name;
}

// Gives -1 both for an atom in no LAB and for a design without a LAB manager.
int resyn_lab_of(const CDB_ATOM_NODE* atom)
{
    const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    return labs != nullptr ? labs->get_lab_of_atom(atom, nullptr, nullptr) : -1;
}

} // namespace

// The front node must be read before the vector is moved from. Members are initialised in the
// order of their declaration, so m_root_node has to stay declared ahead of m_expand_nodes.
FENRO_SOLN::FENRO_SOLN(std::vector<CDB_ATOM_NODE*> expand_nodes, int area, int margin, int verbosity)
    : m_root_node(expand_nodes.empty() ? nullptr : expand_nodes.front()), m_expand_nodes(std::move(expand_nodes)),
      m_area(area), m_margin(margin), m_debug(verbosity)
{
    if (m_expand_nodes.empty())
        FENRO_INTERNAL_ERROR("!m_expand_nodes.empty()");
}

// commit empties m_expand_nodes, so a list that still has entries means the solution was not
// committed, and its dump files are removed with it.
FENRO_SOLN::~FENRO_SOLN()
{
    if (m_orig_dump != nullptr && !m_expand_nodes.empty())
        m_orig_dump->remove_dump_files();
}

// Stores the function as a truth table over its support. The inputs kept here are variable ids,
// which later serve as indices into m_inputs.
void FENRO_SOLN::add_lut(const FENRO_VARS& table, const BDD_QBDD& function, int margin)
{
    FENRO_SOLN_LUT lut;
    table.mgr()->build_support(function, lut.inputs);
    fenro_bdd_to_truth_table(table, function, lut.inputs, 0, lut.mask, 0);
    lut.margin = margin;
    m_luts.push_back(std::move(lut));
}

// Marks the LUT and, through its inputs, each LUT it depends on. Ids from m_cone_inputs upwards
// stand for earlier LUTs: with 7 cone inputs, input 8 is LUT 1. A divisor reads only variables
// older than itself, so the recursion ends.
void FENRO_SOLN::mark_used(int index)
{
    if (index < 0)
        FENRO_INTERNAL_ERROR("idx >= 0");
    if (index >= static_cast<int>(m_luts.size()))
        FENRO_INTERNAL_ERROR("idx < (int)m_luts.size()");
    FENRO_SOLN_LUT& lut = m_luts[static_cast<std::size_t>(index)];
    lut.m_is_used = true;
    for (const int input : lut.inputs)
        if (input >= static_cast<int>(m_cone_inputs))
            mark_used(input - static_cast<int>(m_cone_inputs));
}

// Copies what the solution needs out of the variable table, which does not outlive the engine's
// cleanup. Cone inputs go in first and divisors after them, each in id order, so that a variable
// id is also the index into m_inputs.
std::unique_ptr<FENRO_SOLN> fenro_make_resyn_soln(const FENRO_VARS& table, const BDD_QBDD& root_function,
                                                  std::vector<CDB_ATOM_NODE*> expand_nodes, int area, int margin)
{
    auto soln = std::make_unique<FENRO_SOLN>(std::move(expand_nodes), area, margin, table.verbosity());
    for (int id = 0; id < table.num_vars(); ++id)
    {
        const FENRO_RESYN_VAR& var = *table.var(id);
        // Expanded variables are added too although no LUT reads them, because leaving one out
        // would shift the ids behind it.
        if (var.oterm != nullptr)
            soln->add_input({var.iterm, var.oterm, var.margin, var.ic_rise, var.ic_fall, var.index});
    }
    for (int id = 0; id < table.num_vars(); ++id)
    {
        const FENRO_RESYN_VAR& var = *table.var(id);
        if (var.oterm == nullptr)
            soln->add_lut(table, var.bdd, var.margin);
    }
    // The root function must be the last LUT: implement marks the used LUTs from the last entry
    // and takes the last atom built as the new root.
    soln->add_lut(table, root_function, 0);
    return soln;
}

// Finds the timing node that drives the old connection, so that the new one can start from the
// same place. Without a recorded input the driver's first fanout serves instead. Null is a normal
// answer, given when any link from input to edge to source is absent.
TDB_NODE* FENRO_SOLN::find_src_tdb_node(const CDB_ATOM_ITERM* iterm, const CDB_ATOM_OTERM* driver) const
{
    const FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    const CDB_ATOM_ITERM* reference = iterm != nullptr ? iterm : driver->get_first_fanout();
    const TDB_NODE* node = reference != nullptr ? tdb->get_tdb_node_from_iterm(reference) : nullptr;
    const TDB_EDGE* edge = node != nullptr ? tdb->get_ic_fanin_edge(node) : nullptr;
    TDB_NODE* source = edge != nullptr ? edge->get_src_node() : nullptr;
    // A source that no longer stands for the driver would time the new connection from the wrong place.
    if (source == nullptr || (source->get_oterm() != nullptr && source->get_oterm() != driver))
        return nullptr;
    return source;
}

// Applies to placement fixup only: stores how far the connection delay recorded for the old cone
// differs from the estimate for the new one. It does nothing when either end has no location.
void FENRO_SOLN::annotate_new_input(const CDB_ATOM_ITERM* iterm, int ic_rise, int ic_fall) const
{
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const FENRO_ANNO* anno = design.get_tdb()->get_anno();
    const CDB_ATOM_OTERM* driver = iterm->get_source();
    if (!design.is_place_fixup() || anno == nullptr || driver == nullptr)
        return;
    FENRO_DELAY_HINT hint;
    hint.iterm = iterm;
    if (!driver->get_my_node()->get_eplace_location(hint.x1, hint.y1) ||
        !m_root_node->get_eplace_location(hint.x2, hint.y2))
        return;
    int rise = 0;
    int fall = 0;
    if (hint.x1 == hint.x2 && hint.y1 == hint.y2)
    {
        const int limit = anno->get_intra_lab_delay();
        // At one shared location the same-LAB delay is the estimate. When both recorded delays are
        // below it, or it is zero, no delta is set.
        if (limit == 0 || (ic_rise < limit && ic_fall < limit))
            return;
        rise = fall = limit;
    }
    else
    {
        FENRO_4_DELAYS delays;
        anno->estimate_ic_delay(hint, delays);
        rise = delays.max_rise;
        fall = delays.max_fall;
    }
    // Recorded delay less estimate, per edge: recorded 130 and 90 against an estimate of 100 give
    // +30 and -10.
    FENRO_AMU::Get()->set_anno_delta(iterm, ic_rise - rise, ic_fall - fall);
}

// Creates the atom for one LUT, orders its inputs by margin and connects them. LUTs must be built
// in index order, since each reads drivers from m_inputs and appends its own output there for the
// later ones.
CDB_ATOM_NODE* FENRO_SOLN::implement_new_lut(int index)
{
    const FENRO_SOLN_LUT& lut = m_luts[static_cast<std::size_t>(index)];
    if (!lut.m_is_used)
        FENRO_INTERNAL_ERROR("m_luts[idx].m_is_used");
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const int inputs = design.max_lut_inputs();
    const FENRO_ANNO* anno = design.get_tdb()->get_anno();
    std::vector<INPUT_SLOT> slots(static_cast<std::size_t>(inputs));
    for (int p = 0; p < inputs; ++p)
    {
        INPUT_SLOT& slot = slots[static_cast<std::size_t>(p)];
        slot.position = p;
        if (p >= static_cast<int>(lut.inputs.size()))
            continue;
        // For a divisor this is the entry added when its LUT was built. mark_used has made sure
        // that a LUT read by a used one is itself used, so the entry is not a blank one.
        const FENRO_SOLN_INPUT& record = m_inputs[static_cast<std::size_t>(lut.inputs[static_cast<std::size_t>(p)])];
        slot.driver = record.oterm;
        slot.weight = record.margin;
        int x = 0;
        int y = 0;
        // A driver without a location has had no connection taken off its margin by distance, so
        // the same-LAB delay is charged to compare it with the others.
        if (anno != nullptr && !record.oterm->get_my_node()->get_eplace_location(x, y))
            slot.weight -= anno->get_intra_lab_delay();
    }
    // With six ports and margins 50, 10, 30 in positions 0 to 2, the free positions 3, 4, 5 take
    // ranks 0 to 2, then come positions 0, 2 and 1. The tightest input lands on the last port, as
    // new_lut_margin assumed.
    std::stable_sort(slots.begin(), slots.end(), slot_before);
    // Maps old position to new port; the example above gives {3, 5, 4, 0, 1, 2}. The array holds
    // six entries, so a device LUT must not have more inputs than that.
    std::array<int, 6> permutation{0, 1, 2, 3, 4, 5};
    for (int rank = 0; rank < inputs; ++rank)
        permutation[static_cast<std::size_t>(slots[static_cast<std::size_t>(rank)].position)] = rank;
    CDB_LUTMASK mask;
    mask.set_value(inputs, lut.mask);
    // The mask has to follow the inputs to their new ports, otherwise the LUT would compute
    // another function.
    mask.rotate_inputs(permutation);
    FENRO_AMU& amu = *FENRO_AMU::Get();
    CDB_ATOM_NODE* atom = amu.create_lut(m_root_node, new_lut_name(m_root_node), mask, true);
    // Becomes entry m_cone_inputs + index, which is the variable id the later LUTs use for this
    // output.
    m_inputs.push_back({nullptr, FENRO_DESIGN::single_comb_out(atom), lut.margin, 0, 0, -1});
    if (m_debug != 0)
        fenro_debug_printf("Implement new lut: %s", atom->get_string_hpath());
    for (int rank = 0; rank < inputs; ++rank)
    {
        const INPUT_SLOT& slot = slots[static_cast<std::size_t>(rank)];
        const int port = DB_IPORT_DATAA + rank;
        CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(port);
        if (slot.driver == nullptr)
        {
            if (m_debug != 0 && iterm != nullptr)
                fenro_debug_printf("  Iterm '%s' is disconnected", iterm->get_wysiwyg_port_name());
            continue;
        }
        // Looked up only after the push_back above, which may move the vector's storage and would
        // leave an earlier reference dangling.
        const FENRO_SOLN_INPUT& record =
            m_inputs[static_cast<std::size_t>(lut.inputs[static_cast<std::size_t>(slot.position)])];
        FENRO_AMU_CONNECTION connection;
        connection.driver_atom = slot.driver->get_my_node();
        connection.driver_port_type = slot.driver->get_port_type();
        connection.oterm = slot.driver;
        connection.load_atom = atom;
        connection.load_port_type = port;
        connection.load_port_index = static_cast<std::uint16_t>(record.index < 0 ? 0 : record.index);
        connection.iterm = iterm;
        connection.tdb_source = find_src_tdb_node(record.iterm, slot.driver);
        amu.connect_iterm(connection, false);
        // Fetched again because the input term may not have existed before the connection was
        // made; the free-port branch allows for a null one as well.
        iterm = atom->get_input_term_by_type(port);
        if (m_debug != 0)
            fenro_debug_printf("  Connect iterm '%s' to oterm '%s'", iterm->get_wysiwyg_port_name(),
                               design.get_oterm_name(slot.driver));
        annotate_new_input(iterm, record.ic_rise, record.ic_fall);
    }
    return atom;
}

// Checks the new network while it is still detached from the old root's loads: each new LUT has
// one combinational output, and each LUT but the last drives nothing outside the new set. A
// violation is an internal error.
void FENRO_SOLN::validate(const std::vector<CDB_ATOM_NODE*>& new_nodes) const
{
    if (m_debug != 0)
    {
        fenro_debug_printf("VALIDATE RESYN:");
        fenro_debug_printf("ORIG ATOM: %s", m_root_node->get_string_hpath());
    }
    if (FENRO_DESIGN::single_comb_out(m_root_node) == nullptr)
        FENRO_INTERNAL_ERROR("FENRO_DESIGN::single_comb_out(m_root_node)");
    // Holds the connected inputs of all new LUTs. It must be complete before the fanout check, as
    // a LUT may feed any later one.
    std::set<const CDB_ATOM_ITERM*> seen;
    for (const CDB_ATOM_NODE* lut : new_nodes)
    {
        if (m_debug != 0)
            fenro_debug_printf("NEW LUT: %s", lut->get_string_hpath());
        for (const CDB_ATOM_ITERM* iterm : lut->iterms())
            if (iterm->get_source() != nullptr)
                seen.insert(iterm);
    }
    for (const CDB_ATOM_NODE* lut : new_nodes)
    {
        const CDB_ATOM_OTERM* out = FENRO_DESIGN::single_comb_out(lut);
        if (out == nullptr)
            FENRO_INTERNAL_ERROR("new_oterm");
        if (lut == new_nodes.back())
            continue;
        for (const CDB_ATOM_ITERM* load : out->fanout())
            if (seen.find(load) == seen.end())
                FENRO_INTERNAL_ERROR("seen.find(iterm) != seen.end()");
    }
}

// Takes out of their LABs the absorbed LUTs that only the old cone still reads, which frees their
// places before the new LUTs are put down. The root itself is left to replace_root_node. The atoms
// are not deleted here; commit does that.
void FENRO_SOLN::unplace_dead_cone()
{
    FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    FENRO_AMU& amu = *FENRO_AMU::Get();
    // Grows from the root outwards: an atom joins when all its loads are already in the set, so a
    // LUT that also feeds logic outside the cone stays placed. An atom with no loads at all joins
    // too.
    std::set<const CDB_ATOM_NODE*> dead{m_root_node};
    for (const CDB_ATOM_NODE* atom : m_expand_nodes)
    {
        if (atom == m_root_node)
            continue;
        bool all_dead = true;
        for (const CDB_ATOM_OTERM* out : atom->oterms())
            for (const CDB_ATOM_ITERM* load : out->fanout(CDB_TRAVERSE::FLATTEN))
                all_dead = all_dead && dead.contains(load->get_my_node());
        if (all_dead)
            dead.insert(atom);
    }
    // True for a dead atom that still sits in a LAB, despite the name: these are the ones about to
    // be taken out.
    const auto unplaced = [&](const CDB_ATOM_NODE* atom) {
        return atom != m_root_node && dead.contains(atom) && design.get_lab_mgr() != nullptr &&
               resyn_lab_of(atom) != -1;
    };
    // Pairs are broken for the whole set before the first atom leaves its LAB.
    for (CDB_ATOM_NODE* atom : m_expand_nodes)
        if (unplaced(atom))
            amu.break_slm_pair(atom, false, true);
    for (CDB_ATOM_NODE* atom : m_expand_nodes)
    {
        if (!unplaced(atom))
            continue;
        amu.anno_node(atom, true, false, true, false);
        amu.remove_from_lab(atom);
    }
}

// Puts the new LUTs where the root was and hands them its loads. The old root leaves its LAB but
// stays in the netlist without fanout until commit deletes it.
void FENRO_SOLN::replace_root_node(const std::vector<CDB_ATOM_NODE*>& new_luts)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    float x = -1.0F;
    float y = -1.0F;
    const bool located = m_root_node->get_eplace_location(x, y) && x >= 0.0F && y >= 0.0F;
    // Read before the root is taken out, since the LAB cannot be asked for afterwards.
    // collect_affected_labs uses the value as well.
    m_dst_lab = resyn_lab_of(m_root_node);
    if (m_dst_lab != -1)
    {
        CDB_ATOM_ITERM* ff_iterm = nullptr;
        CDB_ATOM_OTERM* ff_oterm = nullptr;
        // The packed register has to be found while the root is still in place; it then goes back
        // into the same LAB without the root.
        const bool packed = find_packed_ff(m_root_node, &ff_iterm, &ff_oterm) && ff_oterm != nullptr;
        amu.anno_node(m_root_node, true, true, true, false);
        amu.break_slm_pair(m_root_node, false, true);
        amu.remove_from_lab(m_root_node);
        if (packed)
        {
            CDB_ATOM_NODE* reg = ff_oterm->get_my_node();
            amu.anno_node(reg, true, true, true, false);
            amu.add_atom_to_lab(reg, m_dst_lab, -1, -1);
        }
    }
    unplace_dead_cone();
    CDB_ATOM_NODE* last = new_luts.back();
    for (CDB_ATOM_NODE* lut : new_luts)
    {
        if (located)
            amu.set_location(lut, m_dst_lab, x, y, false);
        const CDB_ATOM_OTERM* out = FENRO_DESIGN::single_comb_out(lut);
        // The last LUT is exempt because it receives its loads only from move_all_loads below. Any
        // other LUT without fanout would be dead logic.
        if (lut != last && (out == nullptr || !out->has_fanout()))
            FENRO_INTERNAL_ERROR("new_oterm->has_fanout(CDB_TRAVERSE::LOCAL) || (new_lut == last_lut)");
    }
    amu.move_all_loads(FENRO_DESIGN::single_comb_out(m_root_node), FENRO_DESIGN::single_comb_out(last));
    for (CDB_ATOM_NODE* lut : new_luts)
        amu.anno_node(lut, true, true, false, false);
    amu.anno_node(last, false, true, false, false);
}

// Lists each LAB once that holds a driver of the new LUTs, apart from the LAB the new LUTs went
// to. Must run before implement empties m_new_nodes.
void FENRO_SOLN::collect_affected_labs()
{
    m_affected_labs.clear();
    if (FENRO_DESIGN::Get()->get_lab_mgr() == nullptr)
        return;
    for (const CDB_ATOM_NODE* atom : m_new_nodes)
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            if (const CDB_ATOM_OTERM* driver = iterm->get_source())
            {
                const int lab = resyn_lab_of(driver->get_my_node());
                if (lab != -1 && lab != m_dst_lab &&
                    std::find(m_affected_labs.begin(), m_affected_labs.end(), lab) == m_affected_labs.end())
                    m_affected_labs.push_back(lab);
            }
}

// Builds the network beside the old cone, checks it, then switches the root's loads over. The new
// atoms end up in m_built_nodes. False asks for rejection although the netlist has been changed by
// then, so the caller has to undo it.
bool FENRO_SOLN::implement()
{
    m_orig_dump = fenro_write_verify_dump(m_expand_nodes);
    // Fixed before mark_used, which needs it to tell cone inputs from LUTs, and before
    // implement_new_lut appends to m_inputs.
    m_cone_inputs = m_inputs.size();
    mark_used(static_cast<int>(m_luts.size()) - 1);
    for (int k = 0; k < static_cast<int>(m_luts.size()); ++k)
    {
        if (m_luts[static_cast<std::size_t>(k)].m_is_used)
            m_new_nodes.push_back(implement_new_lut(k));
        else
            m_inputs.push_back({});
    }
    CDB_ATOM_NODE* new_root = m_new_nodes.back();
    FENRO_DESIGN::Get()->get_atom_netlist()->add_new_atom_to_created_from_map(
        FENRO_DESIGN::single_comb_out(new_root)->get_instance_name(),
        FENRO_DESIGN::single_comb_out(m_root_node)->get_instance_name());
    validate(m_new_nodes);
    FENRO_VERIFIER verifier;
    verifier.verbosity = m_debug;
    // Must come before replace_root_node, while both the old and the new cone are complete and the
    // old root still has its loads.
    fenro_verify_lut_equivalence(verifier, m_expand_nodes, m_new_nodes);
    replace_root_node(m_new_nodes);
    collect_affected_labs();
    m_built_nodes = m_new_nodes;
    m_new_nodes.clear();
    if (m_orig_dump != nullptr)
        m_orig_dump->write_module("fenro", "fenro", fenro_verify_tag());
    // The new root may read a register that it also drives, which the absorbed inputs can bring
    // about even if the old root did not. With the setting on, such a solution is turned down.
    return !(fenro_settings().fenro_resyn_reject_new_qfbk && fenro_has_register_feedback(new_root));
}

// Deletes the atoms of the old cone that nothing reads any more. LUTs that other logic still uses
// stay.
void FENRO_SOLN::commit()
{
    std::map<const CDB_ATOM_NODE*, int> seen;
    // An atom listed twice could be deleted on the first visit and touched again on the second.
    for (const CDB_ATOM_NODE* atom : m_expand_nodes)
        if (!seen.emplace(atom, 1).second)
            FENRO_INTERNAL_ERROR("(seen.insert(FENRO_ATOM_INT_MAP::value_type(atom, 1))).second");
    FENRO_AMU& amu = *FENRO_AMU::Get();
    // The list starts with the root and a driver was added after a reader, so a LUT can lose its
    // last load earlier in this same loop and then be deleted in its turn.
    for (CDB_ATOM_NODE* atom : m_expand_nodes)
    {
        const CDB_ATOM_OTERM* out = FENRO_DESIGN::single_comb_out(atom);
        if (out == nullptr || out->has_fanout())
            continue;
        if (m_debug != 0)
            fenro_debug_printf("Delete old lut: %s", atom->get_string_hpath());
        amu.delete_atom(atom);
    }
    // Leaves no pointers to deleted atoms, and tells the destructor to keep the dump files.
    m_expand_nodes.clear();
}

// True when the node reads a register that has the node as the source of one of its own inputs.
// Only this direct loop counts: a path back through another LUT is not followed.
bool fenro_has_register_feedback(const CDB_ATOM_NODE* node)
{
    for (const CDB_ATOM_ITERM* iterm : node->iterms())
    {
        const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        if (source == nullptr || !source->get_my_node()->is_ff())
            continue;
        for (const CDB_ATOM_ITERM* reg_input : source->get_my_node()->iterms())
        {
            const CDB_ATOM_OTERM* back = reg_input->get_source(CDB_TRAVERSE::FLATTEN);
            if (back != nullptr && back->get_my_node() == node)
                return true;
        }
    }
    return false;
}
