/*
 * Cuts a region of cells out of the netlist around some seed atoms and can later recover those
 * cells from the region's boundary. The build step gathers the fanin and fanout cones of the
 * seeds, sorts each atom into cells or outside, and records the boundary mostly as logical ports.
 * Recovery looks those ports up again when called and walks backwards from the region's ends to
 * its inputs, so it follows the connections of that moment. It may run only after a build has
 * completed.
 */
#include "fitter/fenro/h/fenro_netlist.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/db_port_types.h"

#include <algorithm>

namespace
{
// The clear bits whose drivers become reset ports: a register's one, a DSP block's two.
int region_clear_bits(const CDB_ATOM_NODE& cell)
{
    return cell.is_ff() ? 1 : cell.is_mac() ? 2 : 0;
}

const CDB_ATOM_OTERM* region_driver_of(const CDB_ATOM_ITERM* iterm)
{
    return iterm != nullptr ? iterm->get_source() : nullptr;
}
} // namespace

// Searches breadth first, one level per step, and leaves out the starting atom. In a chain A to B
// to C to D, the fanout of A at depth 2 is B and C. A depth of 0 gives an empty set.
FENRO_ATOM_SET fenro_collect_cone(CDB_ATOM_NODE* atom, int depth, FENRO_CONE_DIRECTION direction)
{
    FENRO_ATOM_SET reached;
    std::vector<CDB_ATOM_NODE*> level{atom};
    for (int step = 0; step < depth && !level.empty(); ++step)
    {
        std::vector<CDB_ATOM_NODE*> next;
        auto reach = [&](CDB_ATOM_NODE* neighbour) {
            // An atom enters the next level only on its first visit, so loops and shared logic are
            // expanded once. An I/O pad is part of the result but the search does not continue
            // through it.
            if (neighbour != atom && reached.insert(neighbour).second && !neighbour->is_io_pad())
                next.push_back(neighbour);
        };
        for (const CDB_ATOM_NODE* node : level)
        {
            if (direction == FENRO_CONE_DIRECTION::FANIN)
            {
                for (const CDB_ATOM_ITERM* iterm : node->iterms())
                    if (const CDB_ATOM_OTERM* source = region_driver_of(iterm))
                        reach(source->get_my_node());
            }
            else
            {
                for (const CDB_ATOM_OTERM* oterm : node->oterms())
                    for (const CDB_ATOM_ITERM* load : oterm->fanout())
                        reach(load->get_my_node());
            }
        }
        level = std::move(next);
    }
    return reached;
}

CDB_ATOM_OTERM* fenro_find_oterm(const CDB_ATOM_LOGICAL_PORT& port)
{
    return cdb_find_oterm(*FENRO_DESIGN::Get()->get_atom_netlist(), port);
}

bool FENRO_NETLIST::is_cell(const CDB_ATOM_NODE* atom) const
{
    // The atom that drives the clock stays outside even if it is a LUT, so that its output can
    // become an input of the region.
    if (m_clk != nullptr && atom == m_clk->get_my_node())
        return false;
    if (atom->is_lcell_comb())
        return true;
    // Without a region clock any register qualifies. With one, the register's clock must come from
    // that very output terminal.
    if (atom->is_ff())
        return m_clk == nullptr || region_driver_of(atom->get_input_term_by_type(DB_IPORT_CLK, 0)) == m_clk;
    if (atom->is_mac())
    {
        // The first driven clock input decides for a DSP block. A block with no driven clock input
        // is accepted.
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            if (iterm->is_used_as(DB_IPORT_CLK) && region_driver_of(iterm) != nullptr)
                return region_driver_of(iterm) == m_clk;
        return true;
    }
    return false;
}

void FENRO_NETLIST::build(const std::vector<CDB_ATOM_NODE*>& seeds, int depth, const CDB_ATOM_OTERM* clock)
{
    *this = FENRO_NETLIST();
    m_clk = clock;
    FENRO_ATOM_SET cells;
    FENRO_ATOM_SET outside;
    const FENRO_ATOM_SET seed_set(seeds.begin(), seeds.end());
    auto classify = [&](CDB_ATOM_NODE* atom) { (is_cell(atom) ? cells : outside).insert(atom); };
    for (CDB_ATOM_NODE* seed : seeds)
    {
        // The cones leave out their starting atom, so each seed is classified separately.
        classify(seed);
        for (const FENRO_CONE_DIRECTION direction : {FENRO_CONE_DIRECTION::FANIN, FENRO_CONE_DIRECTION::FANOUT})
            for (CDB_ATOM_NODE* atom : fenro_collect_cone(seed, depth, direction))
                classify(atom);
    }

    // Clears driven from outside the seeds become the module's reset inputs; their drivers are no cells.
    for (CDB_ATOM_NODE* cell : FENRO_ATOM_SET(cells))
        for (int bit = 0; bit < region_clear_bits(*cell); ++bit)
        {
            const CDB_ATOM_OTERM* reset = region_driver_of(cell->get_input_term_by_type(DB_IPORT_ACLR, bit));
            // A clear driven by a seed stays ordinary logic within the region and gets no reset
            // port.
            if (reset == nullptr || seed_set.count(reset->get_my_node()) != 0)
                continue;
            m_reset_ports.insert(CDB_ATOM_LOGICAL_PORT(reset));
            // The loop walks a copy of the set, so erasing here does not disturb it. Moving the
            // driver outside makes its output count as an input in the next pass.
            if (cells.erase(reset->get_my_node()) != 0)
                outside.insert(reset->get_my_node());
        }

    // Whatever drives a cell from outside the set becomes an input, including the clock and the
    // resets. This has to follow the reset step, which still moves atoms out of the set.
    for (const CDB_ATOM_NODE* cell : cells)
        for (const CDB_ATOM_ITERM* iterm : cell->iterms())
            if (const CDB_ATOM_OTERM* source = region_driver_of(iterm);
                source != nullptr && cells.count(source->get_my_node()) == 0)
                m_inputs.insert(CDB_ATOM_LOGICAL_PORT(source));
    // Records the receiving pins of collected outside atoms that a cell drives. They mark places
    // where the region feeds logic that was gathered but not accepted as cells.
    for (const CDB_ATOM_NODE* atom : outside)
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            if (const CDB_ATOM_OTERM* source = region_driver_of(iterm);
                source != nullptr && cells.count(source->get_my_node()) != 0)
                m_blackbox_pins.emplace_back(iterm);
    for (CDB_ATOM_NODE* cell : cells)
    {
        bool has_fanout = false;
        for (const CDB_ATOM_OTERM* oterm : cell->oterms())
            for (const CDB_ATOM_ITERM* load : oterm->fanout())
            {
                has_fanout = true;
                CDB_ATOM_NODE* load_atom = load->get_my_node();
                // Only a load in neither set makes an output, meaning one beyond the collected
                // cones. With LUTs A to B to C, seed A and depth 1, C is not collected, so B's
                // output is recorded.
                if (cells.count(load_atom) == 0 && outside.count(load_atom) == 0)
                    m_outputs.insert(CDB_ATOM_LOGICAL_PORT(oterm));
            }
        // Such a cell lies behind no output or pin, so the backward walk could miss it unless it
        // is kept as a starting point.
        if (!has_fanout)
            m_cells_without_fanout.push_back(cell);
    }
    // Holds only if the given clock drives at least one cell of the region.
    if (m_clk != nullptr && m_inputs.count(CDB_ATOM_LOGICAL_PORT(m_clk)) == 0)
        FENRO_INTERNAL_ERROR("m_clk == nullptr || m_inputs.find(m_clk) != m_inputs.end()");
    m_boundary_set = true;
}

FENRO_ATOM_SET FENRO_NETLIST::get_cells() const
{
    if (!m_boundary_set)
        FENRO_INTERNAL_ERROR("m_boundary_set");
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    FENRO_ATOM_SET cells;
    std::vector<CDB_ATOM_NODE*> pending;
    // The set doubles as the visited mark: an atom is queued only when first inserted, so the walk
    // ends even on feedback loops.
    auto add = [&](CDB_ATOM_NODE* atom) {
        if (atom != nullptr && cells.insert(atom).second)
            pending.push_back(atom);
    };
    for (const CDB_ATOM_LOGICAL_PORT& port : m_outputs)
        if (const CDB_ATOM_OTERM* oterm = fenro_find_oterm(port))
            add(oterm->get_my_node());
    for (CDB_ATOM_NODE* cell : m_cells_without_fanout)
        add(cell);
    // The stored pin belongs to the receiving atom, so the cell is found through its present
    // driver. A pin that now has no driver adds nothing.
    for (const CDB_ATOM_LOGICAL_PORT& pin : m_blackbox_pins)
        if (const CDB_ATOM_OTERM* source = region_driver_of(design.get_iterm(pin)))
            add(source->get_my_node());
    while (!pending.empty())
    {
        const CDB_ATOM_NODE* atom = pending.back();
        pending.pop_back();
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        {
            const CDB_ATOM_OTERM* source = region_driver_of(iterm);
            // Recorded inputs are where the walk stops.
            if (source == nullptr || m_inputs.count(CDB_ATOM_LOGICAL_PORT(source)) != 0)
                continue;
            const CDB_ATOM_NODE* driver = source->get_my_node();
            // A pad or port should be reached only through a recorded input, so meeting one here
            // means the walk has left the region.
            if (driver->is_io_pad() || driver->is_port())
                FENRO_INTERNAL_ERROR("!driver_node->is_io_pad() && !driver_node->is_port()");
            add(source->get_my_node());
        }
    }
    return cells;
}
