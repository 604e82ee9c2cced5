// Where terminals and atoms are, what location constraint binds an atom, how terminals are named, and
// walks over the terminals of an atom.

#include "fitter/fenro/h/fenro_design.h"

#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_tdb_api.h"

#include "host/core/h/ksym.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_place.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/fmain_xacto_region_list.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"

namespace
{
// Empties the box first, because get_location_constraint_corners adds to whatever the box holds.
bool box_corners(const FENRO_DESIGN& design, const CDB_ATOM_NODE* atom, FENRO_FLOAT_BBOX& box)
{
    box = FENRO_FLOAT_BBOX{};
    return design.get_location_constraint_corners(atom, box);
}
} // namespace

// Looks up a location recorded at construction. On failure both coordinates are -1, and without a
// placer the lookup fails at once.
bool FENRO_DESIGN::get_io_pin_location(const void* terminal, int& x, int& y) const
{
    x = -1;
    y = -1;
    if (!m_has_placer)
        return false;
    const auto it = m_io_pin_locs.find(terminal);
    if (it == m_io_pin_locs.end())
        return false;
    x = it->second.first;
    y = it->second.second;
    return true;
}

// Tries three sources in order: the recorded pin of the terminal, the atom's estimated location,
// and the block where the atom is placed. The pin comes first because it belongs to the terminal
// itself and may differ from the atom's location. The coordinates mean something only when the
// result is true.
bool FENRO_DESIGN::get_term_xy(const void* terminal, const CDB_ATOM_NODE* atom, int& x, int& y) const
{
    if (get_io_pin_location(terminal, x, y))
        return true;
    if (atom->get_eplace_location(x, y))
        return true;
    const DYGR_PLACE_BLOCK* block = m_place_info->get_place_block(atom->get_location_index());
    // A block with a negative coordinate counts as having no location.
    if (block == nullptr || block->get_x() < 0 || block->get_y() < 0)
        return false;
    x = block->get_x();
    y = block->get_y();
    return true;
}

bool FENRO_DESIGN::get_term_xy(const CDB_ATOM_ITERM* iterm, int& x, int& y) const
{
    return get_term_xy(iterm, iterm->get_my_node(), x, y);
}

bool FENRO_DESIGN::get_term_xy(const CDB_ATOM_OTERM* oterm, int& x, int& y) const
{
    return get_term_xy(oterm, oterm->get_my_node(), x, y);
}

std::string FENRO_DESIGN::get_location_name(int location) const
{
    return m_die_info->get_location_name(location);
}

// Marks the positions that hold a LUTRAM, indexed by x and then y. The grid is built once: while
// it is not empty a further call returns at once, so LUTRAMs moved later do not show up.
void FENRO_DESIGN::build_lutram_grid()
{
    if (!m_lutram_grid.empty())
        return;
    const int nx = FITCC_DEVICE::get_nx();
    const int ny = FITCC_DEVICE::get_ny();
    m_lutram_grid.assign(static_cast<std::size_t>(nx), std::vector<std::uint8_t>(static_cast<std::size_t>(ny), 0));
    for (const CDB_ATOM_NODE* atom : m_atom_netlist->nodes())
    {
        int x = 0;
        int y = 0;
        if (!atom->is_lutram() || !atom->get_eplace_location(x, y))
            continue;
        // The coordinates become vector indices below, so they must lie within the device.
        FENRO_ASSERT(x >= 0 && x < nx);
        FENRO_ASSERT(y >= 0 && y < ny);
        m_lutram_grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = 1;
    }
}

bool FENRO_DESIGN::get_locked_constraint_box(const CDB_ATOM_NODE* atom, int& x_min, int& y_min, int& x_max,
                                             int& y_max) const
{
    // Callers see -1 in all four values when there is no locked constraint.
    x_min = y_min = x_max = y_max = -1;
    const FMAIN_LOCKED_CONSTRAINT locked = m_fitcc_design->get_atom_location_constraint(atom->get_id())
                                               .get_locked_constraint(FMAIN_CONSTRAINT_SOURCE_LOCKED_ASSIGNMENT);
    if (!locked.has_constraint())
        return false;
    x_min = locked.m_x_min;
    y_min = locked.m_y_min;
    x_max = locked.m_x_max;
    y_max = locked.m_y_max;
    return true;
}

bool FENRO_DESIGN::get_location_constraint_box(const CDB_ATOM_NODE* atom, int& x_min, int& y_min, int& x_max,
                                               int& y_max) const
{
    // A locked assignment takes precedence over a region. If there is none, this call has set the
    // outputs to -1, and they stay so on the failing returns below.
    if (get_locked_constraint_box(atom, x_min, y_min, x_max, y_max))
        return true;
    const FMAIN_LOCATION_CONSTRAINT& constraint = m_fitcc_design->get_atom_location_constraint(atom->get_id());
    const int region_index = constraint.get_region_index();
    const FMAIN_XACTO_REGION_LIST* regions = m_fitcc_env->get_xacto_region_list();
    // A floating region has no fixed position, so it binds the atom to no box.
    if (region_index == -1 || regions->is_floating(region_index))
        return false;
    const FMAIN_XACTO_REGION* region = regions->get_region(region_index);
    if (region == nullptr)
        return false;
    x_min = region->get_origin_x();
    y_min = region->get_origin_y();
    x_max = region->get_second_corner_x();
    y_max = region->get_second_corner_y();
    return true;
}

bool FENRO_DESIGN::get_location_constraint_corners(const CDB_ATOM_NODE* atom, FENRO_FLOAT_BBOX& box) const
{
    int x_min = 0;
    int y_min = 0;
    int x_max = 0;
    int y_max = 0;
    if (!get_location_constraint_box(atom, x_min, y_min, x_max, y_max))
        return false;
    // For a constraint from (2, 3) to (5, 7) the points added are (2, 3), (2, 7), (5, 3) and (5,
    // 7). Earlier contents of the box are kept, so pass an empty one to get this constraint alone.
    for (const auto& [x, y] :
         {std::pair(x_min, y_min), std::pair(x_min, y_max), std::pair(x_max, y_min), std::pair(x_max, y_max)})
        box.add(static_cast<float>(x), static_cast<float>(y));
    return true;
}

// Returns the boxes of the atom's region when their number is other than one. Null covers several
// cases: no atom, no design, no region, a floating region or a single box. The pointer refers to
// the region's own list and must not outlive it.
const std::vector<FMAIN_XACTO_BOX>* get_atom_region_boxes(const CDB_ATOM_NODE* atom)
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    if (atom == nullptr || design == nullptr)
        return nullptr;
    const int region_index =
        design->get_fitcc_design()->get_atom_location_constraint(atom->get_id()).get_region_index();
    const FMAIN_XACTO_REGION_LIST* regions = design->get_fitcc_env()->get_xacto_region_list();
    if (region_index == -1 || regions->is_floating(region_index))
        return nullptr;
    const FMAIN_XACTO_REGION* region = regions->get_region(region_index);
    if (region == nullptr || region->get_boxes().size() == 1)
        return nullptr;
    return &region->get_boxes();
}

// Decides whether two atoms' location constraints allow them to go together. Two unconstrained
// atoms are compatible, and two constrained ones need nested boxes. With one constrained, the
// answer depends on whether the other atom is a LUT and on ignore_unconstrained.
bool FENRO_DESIGN::have_compatible_location_constraints(const CDB_ATOM_NODE* atom, const CDB_ATOM_NODE* other,
                                                        bool other_is_lut, bool ignore_unconstrained) const
{
    if (other_is_lut)
        FENRO_ASSERT(other->is_lcell_comb());
    FENRO_FLOAT_BBOX box;
    FENRO_FLOAT_BBOX other_box;
    const bool constrained = box_corners(*this, atom, box);
    const bool other_constrained = box_corners(*this, other, other_box);
    if (!constrained && !other_constrained)
        return true;
    if (constrained != other_constrained)
    {
        // Outside the LUT case, a constrained atom does not go with an unconstrained one, whatever
        // their locations.
        if (!other_is_lut)
            return false;
        if (ignore_unconstrained)
            return true;
        // The unconstrained atom may be either of the two. Its estimated location must fall within
        // the other's box, so it has to have one by now.
        const CDB_ATOM_NODE* free_atom = constrained ? other : atom;
        const FENRO_FLOAT_BBOX& bound = constrained ? box : other_box;
        float x = 0.0f;
        float y = 0.0f;
        const bool found = free_atom->get_eplace_location(x, y);
        FENRO_ASSERT(found);
        return bound.contains(x, y);
    }
    // Overlap is not enough. With equal y ranges, x ranges 0 to 10 and 2 to 6 are compatible, but
    // 0 to 10 and 5 to 15 are not.
    return box.contains(other_box) || other_box.contains(box);
}

// Resolves a logical port to a terminal by way of the symbol behind its port id. Any step that
// fails gives null: a null port, a symbol outside the input port namespace, an unknown port type
// or an atom id not in the netlist.
CDB_ATOM_ITERM* FENRO_DESIGN::get_iterm(const CDB_ATOM_LOGICAL_PORT& port) const
{
    if (port.is_null())
        return nullptr;
    const KSYM symbol = KSYM::from_id(static_cast<std::uint32_t>(port.get_port_id()));
    if (symbol.is_null() || symbol.get_namespace() != KSYM::from_id(KSYM_NAMESPACE::INPUT_PORT_TYPE))
        return nullptr;
    const auto port_type = db_input_port_type_from_name(symbol.cname());
    const CDB_ATOM_NODE* atom = m_atom_netlist->get_atom_by_id(static_cast<std::uint32_t>(port.get_atom_id()));
    if (!port_type || atom == nullptr)
        return nullptr;
    return atom->get_input_term_by_type(*port_type, port.get_literal_index());
}

// Finds the terminal of atom that corresponds to old_iterm, first by port type. For flip-flops the
// old terminal's usage type is tried next, because the same input may appear under another port
// type.
CDB_ATOM_ITERM* FENRO_DESIGN::find_matching_iterm(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* old_iterm) const
{
    CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(old_iterm->get_port_type());
    if (iterm != nullptr || !atom->is_ff())
        return iterm;
    const int usage_type = old_iterm->get_usage_type();
    if (usage_type < 0 || usage_type >= DB_IPORT_NONE)
        FENRO_INTERNAL_ERROR("usage_type != dsym_get_max_enum<DB_INPUT_PORT_TYPE>()");
    iterm = atom->get_input_term_by_type(usage_type);
    // A connected terminal must have a counterpart, or its connection would be lost. For an
    // unconnected one null is a valid answer.
    if (iterm == nullptr && old_iterm->is_connected())
        FENRO_INTERNAL_ERROR("iterm || !::cdb_is_connected(old_iterm)");
    return iterm;
}

// Returns the combinational output if no other output drives anything. An atom without fanout
// still yields its combinational output, unlike in single_oterm; several driving outputs, or a
// single one of another type, give null.
CDB_ATOM_OTERM* FENRO_DESIGN::single_comb_out(const CDB_ATOM_NODE* atom)
{
    CDB_ATOM_OTERM* driving = nullptr;
    int count = 0;
    for (CDB_ATOM_OTERM* oterm : atom->oterms())
        if (oterm->has_fanout())
        {
            driving = oterm;
            ++count;
        }
    if (count == 0)
        return atom->get_output_term_by_type(DB_OPORT_COMB_OUT);
    return count == 1 && driving->get_port_type() == DB_OPORT_COMB_OUT ? driving : nullptr;
}

// Null means either that no output has fanout or that more than one does; the two cases cannot be
// told apart from the result.
CDB_ATOM_OTERM* FENRO_DESIGN::single_oterm(const CDB_ATOM_NODE* atom) const
{
    CDB_ATOM_OTERM* driving = nullptr;
    for (CDB_ATOM_OTERM* oterm : atom->oterms())
        if (oterm->has_fanout())
        {
            if (driving != nullptr)
                return nullptr;
            driving = oterm;
        }
    return driving;
}

std::string get_atom_hpath(const CDB_ATOM_NODE* atom)
{
    return atom->get_instance_name()->get_hpath_to_root();
}

// Joins path and port name as "path|port", or gives the port name alone without with_path. A null
// terminal gives an empty string.
std::string get_pin_name(const CDB_ATOM_ITERM* iterm, bool with_path)
{
    if (iterm == nullptr)
        return {};
    return (with_path ? iterm->get_my_node()->get_string_hpath() + "|" : std::string()) +
           iterm->get_wysiwyg_port_name();
}

std::string get_pin_name(const CDB_ATOM_OTERM* oterm, bool with_path)
{
    if (oterm == nullptr)
        return {};
    return (with_path ? oterm->get_my_node()->get_string_hpath() + "|" : std::string()) +
           oterm->get_wysiwyg_port_name();
}

// Appends one entry for each load terminal, so an atom fed through two inputs appears twice.
// Earlier contents of out are kept.
void get_fanout_atoms(const CDB_ATOM_NODE* atom, std::vector<CDB_ATOM_NODE*>& out)
{
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        for (const CDB_ATOM_ITERM* iterm : oterm->fanout(CDB_TRAVERSE::FLATTEN))
            out.push_back(iterm->get_my_node());
}

// Collects edges that end at an input terminal, looking through at most one node that stands for
// no terminal at all. A destination with an output terminal is not looked through.
void get_fanout_ipin_edges(const TDB_NODE* node, std::vector<TDB_EDGE*>& out)
{
    for (TDB_EDGE* edge : node->get_fanout_edges())
    {
        const TDB_NODE* dst = edge->get_dst_node();
        if (dst->get_iterm() != nullptr)
        {
            out.push_back(edge);
            continue;
        }
        if (dst->get_oterm() != nullptr)
            continue;
        for (TDB_EDGE* next : dst->get_fanout_edges())
            if (next->get_dst_node()->get_iterm() != nullptr)
                out.push_back(next);
    }
}

namespace
{
void collect_leaves_below(const CDB_ATOM_ITERM* port, std::unordered_set<const CDB_ATOM_ITERM*>& visited,
                          std::vector<CDB_ATOM_ITERM*>& out)
{
    // A port reached by two ways is expanded once, which also ends the recursion if the hierarchy
    // loops back.
    if (!visited.insert(port).second)
        return;
    // Steps from the outside of a hierarchical port to the terminal that drives its loads inside.
    const CDB_ATOM_OTERM* inner = cdb_hier_get_equivalent_oterm(port);
    if (inner == nullptr)
        return;
    for (CDB_ATOM_ITERM* load : inner->fanout())
        if (cdb_is_hierarchical(load->get_my_node()))
            collect_leaves_below(load, visited, out);
        else
            out.push_back(load);
}
} // namespace

void collect_leaf_iterms(const CDB_ATOM_ITERM* iterm, std::vector<CDB_ATOM_ITERM*>& out)
{
    FENRO_ASSERT(cdb_is_hierarchical(iterm->get_my_node()));
    std::unordered_set<const CDB_ATOM_ITERM*> visited;
    collect_leaves_below(iterm, visited, out);
}

// Takes the mean location of the leaf inputs below a hierarchical port. Leaves at (2, 4), (4, 4)
// and (6, 10) give (4, 6). One leaf without a usable location fails the whole port, and on failure
// both coordinates are 0.
bool FENRO_DESIGN::get_hier_iterm_location(const CDB_ATOM_ITERM* port, float& x, float& y) const
{
    x = 0.0f;
    y = 0.0f;
    std::vector<CDB_ATOM_ITERM*> leaves;
    collect_leaf_iterms(port, leaves);
    float sum_x = 0.0f;
    float sum_y = 0.0f;
    int count = 0;
    for (const CDB_ATOM_ITERM* leaf : leaves)
    {
        const CDB_ATOM_NODE* atom = leaf->get_my_node();
        if (atom == nullptr)
            continue;
        float leaf_x = 0.0f;
        float leaf_y = 0.0f;
        // An unplaced atom has just its estimate to go by; for a placed one a recorded pin goes
        // before the block.
        if (atom->get_location_index() == CDB_ATOM_UNPLACED)
        {
            atom->get_eplace_location(leaf_x, leaf_y);
            if (leaf_x < 0.0f || leaf_y < 0.0f)
                return false;
        }
        else if (int pin_x = 0, pin_y = 0; get_io_pin_location(leaf, pin_x, pin_y))
        {
            // A recorded pin counts as it stands, negative coordinates included.
            leaf_x = static_cast<float>(pin_x);
            leaf_y = static_cast<float>(pin_y);
        }
        else
        {
            const DYGR_PLACE_BLOCK* block = m_place_info->get_place_block(atom->get_location_index());
            if (block == nullptr || block->get_x() < 0 || block->get_y() < 0)
                return false;
            leaf_x = static_cast<float>(block->get_x());
            leaf_y = static_cast<float>(block->get_y());
        }
        sum_x += leaf_x;
        sum_y += leaf_y;
        ++count;
    }
    // Reached with a count of zero when the port has no leaves below it, where a mean would divide
    // by zero.
    if (count == 0)
        return false;
    x = sum_x / static_cast<float>(count);
    y = sum_y / static_cast<float>(count);
    return true;
}

namespace
{
// Prefers the name of the timing node and falls back on the atom's path. For a hierarchical atom
// the fallback leaves out the port name, so its terminals share one name.
template <class TERM>
std::string terminal_name(const TDB_NODE* node, const TERM* term)
{
    if (node != nullptr)
        return node->get_string_name(0);
    const CDB_ATOM_NODE* atom = term->get_my_node();
    if (cdb_is_hierarchical(atom))
        return get_atom_hpath(atom);
    return get_atom_hpath(atom) + "/" + term->get_wysiwyg_port_name();
}
} // namespace

std::string FENRO_DESIGN::get_iterm_name(const CDB_ATOM_ITERM* iterm) const
{
    return terminal_name(m_tdb->get_tdb_node_from_iterm(iterm), iterm);
}

std::string FENRO_DESIGN::get_oterm_name(const CDB_ATOM_OTERM* oterm) const
{
    // A null output is accepted here and gets a fixed name, so messages can mention it.
    if (oterm == nullptr)
        return "NewLut";
    const TDB_NETLIST* tdb = m_tdb->get_timing_netlist();
    return terminal_name(tdb != nullptr ? tdb->get_tdb_node_from_oterm(oterm) : nullptr, oterm);
}

// Moves the atom's estimate and then annotates the timing edges on its inputs and outputs again,
// so that timing follows the new location.
void FENRO_DESIGN::set_atom_xy(CDB_ATOM_NODE* atom, int x, int y, bool force) const
{
    // Under the pre-APL BLE strategy the location is not written, but the edges are still
    // annotated.
    if (m_strategy != FENRO_STRATEGY_PRE_APL_BLE)
    {
        int old_x = -1;
        int old_y = -1;
        // An unchanged location returns before the annotation too. Pass force to have the edges
        // annotated even so.
        if (!force && atom->get_eplace_location(old_x, old_y) && old_x == x && old_y == y)
            return;
        atom->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
    }
    if (const FENRO_ANNO* anno = get_tdb()->get_anno())
    {
        anno->annotate_input_edges(atom, nullptr);
        anno->annotate_output_edges(atom, nullptr, nullptr);
    }
}
