/*
 * Builds the timing graph over an atom netlist and keeps it in step with later edits. The
 * constructor makes cells, nodes and cell arcs, joins the nets, marks the clock network, levels
 * the graph and then annotates interconnect delays, from hop trees where a route exists and from
 * estimates elsewhere. Later edits to atoms, inputs and nets reuse the same helpers. Nodes and
 * edges come and go through create_node, create_edge, delete_edge and delete_node, which keep the
 * adjacency lists, the STA engine and the observers in step.
 */
#include "host/timing/h/tdb_netlist.h"

#include "host/core/h/msg_internal_error.h"
#include "host/device/h/dev_device.h"
#include "host/netlist/h/cdb_aic_module.h"
#include "host/netlist/h/cdb_atom_iterators.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_clock_skew_setting.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/cdb_register_bypass.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/fdi_timing_model.h"
#include "host/timing/h/pti_dem.h"
#include "host/timing/h/pti_dem_misc.h"
#include "host/timing/h/pti_local_routing_annotator.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_timing_model.h"

#include <cmath>
#include <unordered_set>

namespace
{
// An atom placed on a routing gid (a kelo register on a wire) sits in the route of the net feeding its data
// input: that route runs through the atom's site, and the atom's output is routed on from there.
bool sits_in_routing(const CDB_ATOM_NODE& atom)
{
    return dev_is_routing_gid(atom.get_location_index());
}

constexpr std::uint32_t edge_flags(int edge_type, int unateness)
{
    return (static_cast<std::uint32_t>(edge_type) << TDB_EDGE_TYPE_SHIFT) |
           (static_cast<std::uint32_t>(unateness) << TDB_EDGE_UNATENESS_SHIFT);
}

int to_ps(float seconds)
{
    // Scaling is done in double and rounds to the nearest picosecond: 1.2346e-10 s becomes 123.
    return static_cast<int>(std::llround(static_cast<double>(seconds) * 1e12));
}

bool is_clock_port(int port_type)
{
    return port_type == DB_IPORT_CLK || port_type == DB_IPORT_BLOCK_CLK0 || port_type == DB_IPORT_BLOCK_CLK1;
}

bool is_async_port(int port_type)
{
    return port_type == DB_IPORT_ACLR;
}

// Unateness of LUT input k from its mask (rows read active-low: bit k of a row is 0 where input k is high).
int lut_input_unateness(std::uint64_t mask, int k)
{
    // Each row with bit k clear (input high) is compared with its partner that has bit k set
    // (input low). For k = 0 and a mask with just the even rows set, row 0 gives 1 and row 1 gives
    // 0, which rules out negative and leaves positive. k must be below 6, as the mask has 64 rows.
    bool positive = true;
    bool negative = true;
    for (int row = 0; row < 64; ++row)
    {
        if ((row >> k) & 1)
            continue;
        const bool out_high = (mask >> row) & 1;
        const bool out_low = (mask >> (row | (1 << k))) & 1;
        positive = positive && out_high >= out_low;
        negative = negative && out_high <= out_low;
    }
    // An input the mask ignores passes both tests and is reported as positive unate.
    return positive ? TDB_POS_UNATE : negative ? TDB_NEG_UNATE : TDB_NON_UNATE;
}

bool has_connected_clock(const CDB_ATOM_NODE& atom)
{
    for (const CDB_ATOM_ITERM* iterm : atom.iterms())
        if (is_clock_port(iterm->get_port_type()) && iterm->is_connected())
            return true;
    return false;
}

std::string atom_name(const CDB_ATOM_NODE* atom)
{
    return atom != nullptr ? atom->get_string_hpath() : std::string("?");
}
} // namespace

// ---------------------------------------------------------------- construction

TDB_NETLIST::TDB_NETLIST(const CDB_ATOM_NETLIST* atoms, const CDB_RE_ROUTING* routing,
                         std::vector<TDB_CLOCK_DEFINITION> clocks)
    : m_atoms(atoms), m_routing(routing), m_clocks(std::move(clocks)), m_sta(std::make_unique<STA_ENGINE>(*this))
{
    HOST_ASSERT(m_atoms != nullptr, "TDB");
    // The same bound as in set_clock_period, tested before any atom is turned into nodes.
    for (const TDB_CLOCK_DEFINITION& clock : m_clocks)
        if (clock.period_ps < 1)
            throw TDB_ERROR("clock '" + clock.name + "' has period " + std::to_string(clock.period_ps) +
                            " ps; a period must be at least 1 ps");
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    // Without a current device the enum falls back to 0 and no annotator is made, so code that
    // uses m_annotators has to test the entry first.
    const DEV_DEVICE_ENUM device_enum = device != nullptr ? device->get_basic_info()->get_device_enum() : 0;
    for (int corner = 0; corner < TDB_NUM_CORNERS; ++corner)
    {
        m_cell_models[corner] = FDI_TIMING_MODEL::get_timing_model(device_enum, corner, corner);
        m_dems[corner] = PTI_DEM::get_instance(nullptr, corner);
        if (device != nullptr)
            m_annotators[corner] = std::make_unique<PTI_LOCAL_ROUTING_ANNOTATOR>(
                nullptr, TDB_TIMING_MODEL::create_default_timing_model(nullptr, corner, false), nullptr);
    }

    // Output nodes have to exist for all atoms before nets are joined, because connect_inputs
    // skips an input whose driver has no node yet.
    for (const CDB_ATOM_NODE* atom : m_atoms->nodes())
    {
        TDB_NETLIST_CELL& cell = m_cells.create(atom);
        // The table is indexed by atom id, with -1 for ids that have no cell. If the first atom
        // has id 5, the table grows to six entries and 0 to 4 stay at -1.
        if (m_cell_of_atom.size() <= atom->get_id())
            m_cell_of_atom.resize(atom->get_id() + 1, -1);
        m_cell_of_atom[atom->get_id()] = cell.get_id();
        build_cell_arcs(cell);
    }
    for (const CDB_ATOM_NODE* atom : m_atoms->nodes())
        connect_inputs(*get_cell_from_atom_id(atom->get_id()));
    // Throws TDB_ERROR when a register's clock pin is fed from outside the clock network, so such
    // a netlist gets neither levels nor delays.
    refresh_clock_network();
    m_sta->ensure_levels();
    annotate_all_ic_edges();
    m_sta->reset_updatability();
}

TDB_NETLIST::~TDB_NETLIST()
{
    // The destructor body runs before the members are destroyed, so observers can still read the
    // graph in this callback.
    notify(TDB_OBSERVE_NETLIST, [&](TDB_CALLBACK_INTERFACE& o) { o.netlist_delete(*this); });
}

template <class EVENT>
void TDB_NETLIST::notify(int kind, EVENT&& event)
{
    // The list is walked in place, so a callback must not attach or detach an observer of the same
    // kind.
    for (TDB_CALLBACK_INTERFACE* observer : m_observers[static_cast<std::size_t>(kind)])
        event(*observer);
}

void TDB_NETLIST::attach_or_detach_observer(int kind, TDB_CALLBACK_INTERFACE* observer, bool attach)
{
    HOST_ASSERT(kind >= 0 && kind < TDB_NUM_OBSERVER_KINDS && observer != nullptr, "TDB");
    auto& list = m_observers[static_cast<std::size_t>(kind)];
    // Erasing first keeps an observer listed once per kind. Attaching it again moves it to the end
    // of the call order, and detaching one that is not listed does nothing.
    std::erase(list, observer);
    if (attach)
        list.push_back(observer);
}

void TDB_NETLIST::set_clock_period(int clock, int period_ps)
{
    // Both checks come before the write, so a refused call leaves the clock and the analysis as
    // they were.
    if (clock < 0 || clock >= static_cast<int>(m_clocks.size()))
        throw TDB_ERROR("no clock " + std::to_string(clock));
    if (period_ps < 1)
        throw TDB_ERROR("clock '" + m_clocks[static_cast<std::size_t>(clock)].name + "' cannot take period " +
                        std::to_string(period_ps) + " ps; a period must be at least 1 ps");
    m_clocks[static_cast<std::size_t>(clock)].period_ps = period_ps;
    m_sta->invalidate_all();
}

void TDB_NETLIST::change_corner(int corner)
{
    HOST_ASSERT(m_corners.has_corner(corner), "TDB");
    if (corner == m_corners.m_current)
        return;
    // Edges hold delays for all corners at once, so switching rewrites none of them; the analysis
    // results are what goes stale. Observers are told last and already see the new corner.
    m_corners.m_current = corner;
    m_sta->invalidate_all();
    notify(TDB_OBSERVE_NETLIST, [&](TDB_CALLBACK_INTERFACE& o) { o.corner_change(*this); });
}

void TDB_NETLIST::mark_edge_as_duplicate(TDB_EDGE& edge, TDB_EDGE& target)
{
    // Passes the pair on to the netlist observers and leaves both edges in the graph as they are.
    notify(TDB_OBSERVE_NETLIST,
           [&](TDB_CALLBACK_INTERFACE& o) { o.edge_was_marked_as_duplicate(*this, edge, target); });
}

TDB_RE_HOP_DELAYS* TDB_NETLIST::get_re_hop_delays(int corner)
{
    // A negative corner means the current one, as in TDB_EDGE::get_4_delays, but here an unknown
    // corner asserts instead of giving zeros.
    const int index = corner < 0 ? get_current_internal_corner() : corner;
    HOST_ASSERT(m_corners.has_corner(index), "TDB");
    return &m_hop_delays[static_cast<std::size_t>(index)];
}

// ---------------------------------------------------------------- look-ups

TDB_NETLIST_CELL* TDB_NETLIST::get_cell_from_atom_id(std::uint32_t atom_id) const
{
    // An id past the end of the table and an id marked -1 both mean the atom has no cell, so
    // callers may ask about atoms that were deleted or not added yet.
    if (atom_id >= m_cell_of_atom.size() || m_cell_of_atom[atom_id] < 0)
        return nullptr;
    return get_cell(m_cell_of_atom[atom_id]);
}

TDB_NODE* TDB_NETLIST::get_tdb_node_from_iterm(const CDB_ATOM_ITERM* iterm) const
{
    const auto it = m_iterm_nodes.find(iterm);
    return it == m_iterm_nodes.end() ? nullptr : get_node(it->second);
}

TDB_NODE* TDB_NETLIST::get_tdb_node_from_oterm(const CDB_ATOM_OTERM* oterm) const
{
    const auto it = m_oterm_nodes.find(oterm);
    return it == m_oterm_nodes.end() ? nullptr : get_node(it->second);
}

TDB_EDGE* TDB_NETLIST::get_ic_edge_to_iterm(const CDB_ATOM_ITERM* iterm) const
{
    const TDB_NODE* node = get_tdb_node_from_iterm(iterm);
    if (node == nullptr)
        return nullptr;
    // An input has a single driver: connect_fanouts and connect_iterm delete the old interconnect
    // edge before they create the next, so the first one found is the answer.
    for (const int id : node->get_fanin_edge_ids())
        if (TDB_EDGE* edge = get_edge(id); edge->is_ic())
            return edge;
    return nullptr;
}

TDB_NODE* TDB_NETLIST::get_node(int id) const
{
    return m_nodes.get(id);
}

TDB_EDGE* TDB_NETLIST::get_edge(int id) const
{
    return m_edges.get(id);
}

TDB_NETLIST_CELL* TDB_NETLIST::get_cell(int id) const
{
    return m_cells.get(id);
}

const CDB_ATOM_NODE* TDB_NETLIST::get_atom_of_node(const TDB_NODE& node) const
{
    const TDB_NETLIST_CELL* cell = get_cell(node.get_cell_id());
    return cell != nullptr ? cell->get_atom() : nullptr;
}

int TDB_NETLIST::get_clock_of_source(int node_id) const
{
    const auto it = m_clock_of_source.find(node_id);
    return it == m_clock_of_source.end() ? -1 : it->second;
}

// ---------------------------------------------------------------- records

TDB_NODE& TDB_NETLIST::create_node(int cell, std::uint32_t flags)
{
    TDB_NODE& node = m_nodes.create(this, cell, flags);
    // The engine learns of the node before the observers do, so a callback that queries the
    // analysis finds the node known there.
    m_sta->on_node_created(node.get_id());
    notify(TDB_OBSERVE_NODE_CREATE, [&](TDB_CALLBACK_INTERFACE& o) { o.node_create(*this, node); });
    return node;
}

TDB_EDGE& TDB_NETLIST::create_edge(int src, int dst, std::uint32_t flags, int fanin_type,
                                   const std::array<int, 4>& slow, const std::array<int, 4>& fast)
{
    TDB_EDGE& edge = m_edges.create(this, src, dst, flags, fanin_type);
    // Index 0 holds the slow corner and index 1 the fast one, matching get_corner_string. Delays
    // and both adjacency lists are filled in before the engine and the observers hear of the edge.
    edge.m_delays = {slow, fast};
    get_node(src)->m_fanouts.push_back(edge.get_id());
    get_node(dst)->m_fanins.push_back(edge.get_id());
    m_sta->on_edge_structure(edge);
    notify(TDB_OBSERVE_EDGE_CREATE, [&](TDB_CALLBACK_INTERFACE& o) { o.edge_create(*this, edge); });
    return edge;
}

void TDB_NETLIST::delete_edge(int edge_id)
{
    TDB_EDGE& edge = *get_edge(edge_id);
    // The reverse of create_edge: observers and engine are told while the edge still has its
    // delays and hangs in both lists. After destroy the reference is dead, so nothing may read it
    // below that point.
    notify(TDB_OBSERVE_EDGE_DELETE, [&](TDB_CALLBACK_INTERFACE& o) { o.edge_delete(*this, edge); });
    m_sta->on_edge_structure(edge);
    std::erase(get_node(edge.m_src)->m_fanouts, edge_id);
    std::erase(get_node(edge.m_dst)->m_fanins, edge_id);
    m_edges.destroy(edge_id);
}

void TDB_NETLIST::delete_node(int node_id)
{
    TDB_NODE& node = *get_node(node_id);
    // delete_edge erases the id from this very list, so the loop takes the last entry until none
    // is left; a range loop would walk a vector that shrinks under it.
    while (!node.m_fanins.empty())
        delete_edge(node.m_fanins.back());
    while (!node.m_fanouts.empty())
        delete_edge(node.m_fanouts.back());
    // By now the node has no edges, but it still has its flags and its terminal for observers to
    // read.
    notify(TDB_OBSERVE_NODE_DELETE, [&](TDB_CALLBACK_INTERFACE& o) { o.node_delete(*this, node); });
    m_sta->on_node_deleted(node);
    // The terminal maps store plain node ids. An entry left behind would lead a later look-up to a
    // record that is gone.
    if (node.m_iterm != nullptr)
        m_iterm_nodes.erase(node.m_iterm);
    if (node.m_oterm != nullptr)
        m_oterm_nodes.erase(node.m_oterm);
    m_clock_of_source.erase(node_id);
    m_nodes.destroy(node_id);
}

std::array<std::array<int, 4>, TDB_NUM_CORNERS> TDB_NETLIST::cell_delays(int cell_delay_id) const
{
    std::array<std::array<int, 4>, TDB_NUM_CORNERS> delays{};
    for (int corner = 0; corner < TDB_NUM_CORNERS; ++corner)
    {
        // A corner whose model lacks this delay keeps four zeros.
        const FDI_CELL_DELAY* delay = m_cell_models[static_cast<std::size_t>(corner)]->get_cell_delay(cell_delay_id);
        if (delay == nullptr)
            continue;
        // Stored in the order of set_4_delays: max rise, min rise, max fall, min fall.
        delays[static_cast<std::size_t>(corner)] = {to_ps(delay->get_delay(0, 1)), to_ps(delay->get_delay(0, 0)),
                                                    to_ps(delay->get_delay(1, 1)), to_ps(delay->get_delay(1, 0))};
    }
    return delays;
}

// ---------------------------------------------------------------- cells

void TDB_NETLIST::build_cell_arcs(TDB_NETLIST_CELL& cell)
{
    const CDB_ATOM_NODE& atom = *cell.get_atom();
    // A keeper is the node at which paths into the atom end and paths out of it begin. Registers,
    // clocked MAC and memory blocks and I/O pads get one. A bypassed register, or a block without
    // a connected clock, gets none and is timed straight from inputs to outputs by input_node.
    std::uint32_t keeper_flags = 0;
    int tco_id = -1;
    if (atom.is_ff() && !cdb_is_bypassed_register(atom))
        keeper_flags = TDB_NODE_REGISTER_KEEPER, tco_id = FDI_CELL_DELAY__FF__TCO;
    else if ((atom.is_mac() || atom.is_memory()) && has_connected_clock(atom))
        keeper_flags = TDB_NODE_BLOCK_KEEPER, tco_id = FDI_CELL_DELAY__BLOCK__TCO;
    else if (atom.is_io_pad())
        keeper_flags = TDB_NODE_IO_PIN_KEEPER;

    int keeper = -1;
    std::array<std::array<int, 4>, TDB_NUM_CORNERS> tco{};
    if (keeper_flags != 0)
    {
        TDB_NODE& node = create_node(cell.get_id(), keeper_flags);
        keeper = node.get_id();
        cell.m_keepers.push_back(keeper);
        if (tco_id >= 0)
        {
            tco = cell_delays(tco_id);
            // Blocks share the setup and hold figures of the flip-flop; what differs for them is
            // the clock-to-output delay. The micro delays keep the max rise figure, entry 0 of the
            // four.
            const auto tsu = cell_delays(FDI_CELL_DELAY__FF__TSU);
            const auto th = cell_delays(FDI_CELL_DELAY__FF__TH);
            for (int corner = 0; corner < TDB_NUM_CORNERS; ++corner)
            {
                node.set_micro_delay(TDB_SETUP_MICRO_DELAY, corner, tsu[static_cast<std::size_t>(corner)][0]);
                node.set_micro_delay(TDB_HOLD_MICRO_DELAY, corner, th[static_cast<std::size_t>(corner)][0]);
                node.set_micro_delay(TDB_REGISTER_MICRO_DELAY, corner, tco[static_cast<std::size_t>(corner)][0]);
            }
        }
    }
    // Outputs come before inputs, because input_node draws arcs to the outputs already listed in
    // the cell. An I/O pad has no clock-to-output delay, so its keeper arcs carry zeros.
    for (const CDB_ATOM_OTERM* oterm : atom.oterms())
    {
        TDB_NODE& node = create_node(cell.get_id(), TDB_NODE_LINKED_TO_TERMINAL);
        node.m_oterm = oterm;
        m_oterm_nodes[oterm] = node.get_id();
        cell.m_outputs.push_back(node.get_id());
        if (keeper >= 0)
            create_edge(keeper, node.get_id(), edge_flags(TDB_EDGE_TYPE_KEEPER_OUT, TDB_NON_UNATE),
                        TDB_EDGE_FANIN_TYPE_ALL, tco[0], tco[1]);
    }
    // An unconnected input gets no node for now; connect_iterm creates it through input_node when
    // the input is first driven.
    for (const CDB_ATOM_ITERM* iterm : atom.iterms())
        if (iterm->is_connected())
            input_node(cell, *iterm);
}

TDB_NODE& TDB_NETLIST::input_node(TDB_NETLIST_CELL& cell, const CDB_ATOM_ITERM& iterm)
{
    // Asking twice for the same input gives the same node and adds no second set of arcs, so
    // callers need not check first.
    if (TDB_NODE* existing = get_tdb_node_from_iterm(&iterm))
        return *existing;
    TDB_NODE& node = create_node(cell.get_id(), TDB_NODE_LINKED_TO_TERMINAL);
    const int id = node.get_id();
    node.m_iterm = &iterm;
    m_iterm_nodes[&iterm] = id;
    cell.m_inputs.push_back(id);

    const CDB_ATOM_NODE& atom = *cell.get_atom();
    const int port = iterm.get_port_type();
    const std::array<int, 4> zero{};
    if (!cell.m_keepers.empty())
    {
        // With a keeper in the cell, the input leads to that keeper and not to the outputs. These
        // arcs have zero delay, since setup and hold sit on the keeper as micro delays. An
        // asynchronous input is tagged as non-clock, so a filter for data edges passes it by.
        const int keeper = cell.m_keepers.front();
        if (is_clock_port(port) && get_node(keeper)->is_register_keeper())
        {
            // The clock edge is the one arc into a register that takes a delay of its own, made up
            // of the skew step and the rowclock delay.
            const auto delays = clock_edge_delays(atom, iterm);
            create_edge(id, keeper, edge_flags(TDB_EDGE_TYPE_CLOCK, TDB_POS_UNATE), TDB_EDGE_FANIN_TYPE_CLOCK,
                        delays[0], delays[1]);
        }
        else
            create_edge(id, keeper, edge_flags(TDB_EDGE_TYPE_CELL, TDB_POS_UNATE),
                        is_async_port(port) ? TDB_EDGE_FANIN_TYPE_NON_CLOCK : TDB_EDGE_FANIN_TYPE_DATA, zero, zero);
        return *get_node(id);
    }
    int unateness = TDB_NON_UNATE;
    std::array<std::array<int, 4>, TDB_NUM_CORNERS> delays{};
    if (atom.is_lcell_comb() && db_is_lut_data_input(port))
    {
        // The pin the signal enters after a rotation sets the LEIM delay; the mask keeps the logical input.
        const int pin = PTI_DEM_MISC::get_rotated_lut_input(&iterm, 0);
        const int k = port - DB_IPORT_DATAA;
        // A signal on logical input 0 that enters at pin 3 takes delay entry 3 but the unateness
        // of mask bit 0. If the rotated pin is no LUT data input, k is used instead, and indexes
        // above 5 share the last entry.
        delays =
            cell_delays(FDI_CELL_DELAY__LUT_INPUT[std::min(db_is_lut_data_input(pin) ? pin - DB_IPORT_DATAA : k, 5)]);
        // The 64-row mask describes six inputs; an input beyond them stays non-unate.
        if (k < 6)
            unateness = lut_input_unateness(atom.get_lutmask(), k);
    }
    else if (atom.is_logic_module())
    {
        // Each function of the module times the inputs it reads.
        const int input = db_aic_data_input_index(port);
        // Loops over a copy, because create_edge calls out to observers and the loop should not
        // depend on the cell's own list staying still meanwhile.
        for (const int output : std::vector<int>(cell.m_outputs))
        {
            // The output's port type tells which function drives it. An output whose function does
            // not read this input gets no arc, or the analysis would time a path that does not
            // exist.
            const int function = get_node(output)->get_oterm()->get_port_type();
            if (!cdb_aic_function_reads(function, input))
                continue;
            const auto aic = cell_delays(function == DB_OPORT_AIC8 ? FDI_CELL_DELAY__AIC8 : FDI_CELL_DELAY__AIC4);
            create_edge(id, output, edge_flags(TDB_EDGE_TYPE_CELL, TDB_NON_UNATE), TDB_EDGE_FANIN_TYPE_ALL, aic[0],
                        aic[1]);
        }
        return *get_node(id);
    }
    else if (atom.is_mac() || atom.is_memory())
        delays = cell_delays(FDI_CELL_DELAY__BLOCK__COMB);
    else if (atom.is_clkbuf())
        unateness = TDB_POS_UNATE;
    else if (atom.is_ff())
    {
        // A bypassed register is a wire from its data input; its clock and controls time nothing.
        if (port != DB_IPORT_DATA_IN)
            return *get_node(id);
        unateness = TDB_POS_UNATE;
    }
    // An arc runs from the input to each output. Atom kinds not picked out above get zero-delay,
    // non-unate arcs.
    for (const int output : std::vector<int>(cell.m_outputs))
        create_edge(id, output, edge_flags(TDB_EDGE_TYPE_CELL, unateness), TDB_EDGE_FANIN_TYPE_ALL, delays[0],
                    delays[1]);
    return *get_node(id);
}

void TDB_NETLIST::connect_inputs(TDB_NETLIST_CELL& cell)
{
    for (const CDB_ATOM_ITERM* iterm : cell.get_atom()->iterms())
    {
        const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        // A source without a node, such as one whose atom is not in the graph yet, leaves the
        // input without an edge. connect_fanouts closes the gap when that atom is inserted.
        TDB_NODE* source_node = source != nullptr ? get_tdb_node_from_oterm(source) : nullptr;
        if (source_node == nullptr)
            continue;
        TDB_NODE& sink = input_node(cell, *iterm);
        // The edge starts with zero delays; annotate_ic_edge fills them in later and asserts that
        // m_iterm has been set.
        TDB_EDGE& edge = create_edge(source_node->get_id(), sink.get_id(), edge_flags(TDB_EDGE_TYPE_IC, TDB_POS_UNATE),
                                     TDB_EDGE_FANIN_TYPE_ALL, {}, {});
        edge.m_iterm = iterm;
    }
}

void TDB_NETLIST::connect_fanouts(TDB_NETLIST_CELL& cell)
{
    for (const CDB_ATOM_OTERM* oterm : cell.get_atom()->oterms())
    {
        TDB_NODE* source = get_tdb_node_from_oterm(oterm);
        for (const CDB_ATOM_ITERM* iterm : oterm->fanout())
        {
            TDB_NETLIST_CELL* sink_cell = get_cell_from_atom_id(iterm->get_my_node()->get_id());
            // Loads inside this cell were joined by connect_inputs, and a load whose atom has no
            // cell is joined once that atom is inserted.
            if (sink_cell == nullptr || sink_cell == &cell)
                continue;
            // A load moved onto this atom since the graph last saw it still hangs on its former driver.
            if (TDB_EDGE* old_edge = get_ic_edge_to_iterm(iterm))
            {
                // The load already hangs on this output, so its edge and delays are kept.
                if (old_edge->get_src_node() == source)
                    continue;
                delete_edge(old_edge->get_id());
            }
            TDB_NODE& sink = input_node(*sink_cell, *iterm);
            TDB_EDGE& edge = create_edge(source->get_id(), sink.get_id(), edge_flags(TDB_EDGE_TYPE_IC, TDB_POS_UNATE),
                                         TDB_EDGE_FANIN_TYPE_ALL, {}, {});
            edge.m_iterm = iterm;
        }
    }
}

TDB_NETLIST_CELL& TDB_NETLIST::insert_atom(const CDB_ATOM_NODE& atom)
{
    // An atom may be in the graph once; rebuild_atom deletes it before coming here.
    HOST_ASSERT(get_cell_from_atom_id(atom.get_id()) == nullptr, "TDB");
    TDB_NETLIST_CELL& cell = m_cells.create(&atom);
    if (m_cell_of_atom.size() <= atom.get_id())
        m_cell_of_atom.resize(atom.get_id() + 1, -1);
    m_cell_of_atom[atom.get_id()] = cell.get_id();
    notify(TDB_OBSERVE_CELL, [&](TDB_CALLBACK_INTERFACE& o) { o.add_cell_to_netlist(*this, cell); });
    build_cell_arcs(cell);
    connect_inputs(cell);
    // The driving nets' hop trees are not rebuilt here. An input that still has a leaf in one, as
    // after rebuild_atom, is timed from it; another gets an estimate until annotate_net runs on
    // its driver's net.
    for (const int input : cell.m_inputs)
        if (TDB_EDGE* edge = get_ic_edge_to_iterm(get_node(input)->get_iterm()))
            annotate_ic_edge(*edge);
    connect_fanouts(cell);
    for (const CDB_ATOM_OTERM* oterm : atom.oterms())
        annotate_net(*oterm);
    // Both checks need the atom in place with its edges. If either throws, the atom is taken out
    // and both run again, so that clock marks and levels describe the remaining graph before the
    // error goes on.
    try
    {
        refresh_clock_network();
        m_sta->ensure_levels();
    }
    catch (const TDB_ERROR&)
    {
        delete_atom(atom.get_id());
        refresh_clock_network();
        m_sta->ensure_levels();
        throw;
    }
    return cell;
}

void TDB_NETLIST::delete_atom(std::uint32_t atom_id)
{
    TDB_NETLIST_CELL* cell = get_cell_from_atom_id(atom_id);
    if (cell == nullptr)
        return;
    // Has to be read while the nodes exist, since the flags and edges it looks at go with them.
    // Deleting a register whose outputs clock nothing thus needs no refresh of the clock network.
    const bool clock_related = std::any_of(cell->m_outputs.begin(), cell->m_outputs.end(),
                                           [&](int id) { return touches_clock_network(*get_node(id)); });
    // Hop trees are found by output terminal, so they are removed while the output nodes can still
    // name theirs.
    for (const int output : cell->m_outputs)
        if (const CDB_ATOM_OTERM* oterm = get_node(output)->get_oterm())
            remove_hop_tree(*oterm);
    notify(TDB_OBSERVE_CELL, [&](TDB_CALLBACK_INTERFACE& o) { o.remove_cell_from_netlist(*this, *cell); });
    // delete_node leaves the cell's id lists alone, so these loops can walk them directly.
    for (const auto* range : {&cell->m_inputs, &cell->m_outputs, &cell->m_keepers, &cell->m_buried})
        for (const int node : *range)
            delete_node(node);
    // Entries are matched by the stored atom id and not through their key, so no input terminal
    // has to be read here.
    std::erase_if(m_rowclock_delays, [&](const auto& entry) { return entry.second.atom_id == atom_id; });
    m_cell_of_atom[atom_id] = -1;
    m_cells.destroy(cell->get_id());
    m_sta->forget_changed_register(atom_id);
    if (clock_related)
        refresh_clock_network();
}

void TDB_NETLIST::rebuild_atom(const CDB_ATOM_NODE& atom)
{
    // delete_atom drops the atom's rowclock settings, so they are saved first. They must be back
    // before insert_atom, because input_node reads them when it creates the clock edge. Pointers
    // to the old cell, nodes and edges are dead after this call.
    std::vector<std::pair<const CDB_ATOM_ITERM*, ROWCLOCK_DELAY>> rowclocks;
    for (const CDB_ATOM_ITERM* iterm : atom.iterms())
        if (const auto it = m_rowclock_delays.find(iterm); it != m_rowclock_delays.end())
            rowclocks.emplace_back(*it);
    delete_atom(atom.get_id());
    m_rowclock_delays.insert(rowclocks.begin(), rowclocks.end());
    insert_atom(atom);
}

void TDB_NETLIST::retime_clock_skew(const CDB_ATOM_NODE& atom)
{
    if (const TDB_NETLIST_CELL* cell = get_cell_from_atom_id(atom.get_id()))
        retime_clock_edges(*cell);
}

void TDB_NETLIST::retime_clock_rowclock(const CDB_ATOM_ITERM& iterm, int delay_index)
{
    // Index 0 means no rowclock delay and index n picks table entry n - 1, hence the upper bound
    // equal to the table's size.
    HOST_ASSERT(delay_index >= 0 && delay_index <= static_cast<int>(std::size(FDI_CELL_DELAY__ROWCLOCK_DELAY)),
                "TDB");
    // The setting is stored even if the atom has no cell; the clock edge then picks it up when the
    // atom is inserted.
    if (delay_index == 0)
        m_rowclock_delays.erase(&iterm);
    else
        m_rowclock_delays[&iterm] = {iterm.get_my_node()->get_id(), delay_index};
    if (const TDB_NETLIST_CELL* cell = get_cell_from_atom_id(iterm.get_my_node()->get_id()))
        retime_clock_edges(*cell);
}

int TDB_NETLIST::get_clock_rowclock_delay(const CDB_ATOM_ITERM& iterm) const
{
    const auto it = m_rowclock_delays.find(&iterm);
    return it == m_rowclock_delays.end() ? 0 : it->second.index;
}

std::array<std::array<int, 4>, TDB_NUM_CORNERS> TDB_NETLIST::clock_edge_delays(const CDB_ATOM_NODE& atom,
                                                                               const CDB_ATOM_ITERM& iterm) const
{
    std::array<std::array<int, 4>, TDB_NUM_CORNERS> delays{};
    const auto add = [&](int cell_delay_id) {
        const auto extra = cell_delays(cell_delay_id);
        for (std::size_t corner = 0; corner < delays.size(); ++corner)
            for (std::size_t k = 0; k < 4; ++k)
                delays[corner][k] += extra[corner][k];
    };
    // Step and index count from 1, with 0 for none: skew step 2 reads entry 1. Both parts add up
    // figure by figure, so a skew of 30 ps and a rowclock delay of 12 ps give an edge of 42 ps.
    if (const int step = cdb_clock_skew_step(atom); step != 0)
        add(FDI_CELL_DELAY__FF__CLOCK_SKEW[step - 1]);
    if (const int index = get_clock_rowclock_delay(iterm); index != 0)
        add(FDI_CELL_DELAY__ROWCLOCK_DELAY[index - 1]);
    return delays;
}

void TDB_NETLIST::retime_clock_edges(const TDB_NETLIST_CELL& cell)
{
    for (const int input : cell.input_range())
    {
        const TDB_NODE* node = get_node(input);
        for (const int id : node->get_fanout_edge_ids())
        {
            TDB_EDGE* edge = get_edge(id);
            // Clock edges into register keepers are the ones input_node created with
            // clock_edge_delays; other arcs keep their delays.
            if (!edge->is_clock_edge() || !edge->get_dst_node()->is_register_keeper())
                continue;
            const auto delays = clock_edge_delays(*cell.get_atom(), *node->get_iterm());
            for (int corner = 0; corner < TDB_NUM_CORNERS; ++corner)
            {
                const std::array<int, 4>& d = delays[static_cast<std::size_t>(corner)];
                // The corner is passed explicitly, as a negative one would overwrite both. Each
                // call reports to on_edge_delays_written by itself.
                edge->set_4_delays(d[0], d[1], d[2], d[3], corner);
            }
        }
    }
}

bool TDB_NETLIST::touches_clock_network(const TDB_NODE& node) const
{
    // Tells callers whether an edit has to be followed by refresh_clock_network.
    if (node.is_in_clock_network() || node.is_clock_source())
        return true;
    // Catches a node that has no mark yet but feeds a clock edge, such as the clock pin of a
    // register that is still undriven.
    for (const int id : node.get_fanout_edge_ids())
        if (get_edge(id)->is_clock_edge())
            return true;
    return false;
}

void TDB_NETLIST::connect_iterm(const CDB_ATOM_ITERM& iterm, TDB_NODE* source)
{
    TDB_NETLIST_CELL* cell = get_cell_from_atom_id(iterm.get_my_node()->get_id());
    HOST_ASSERT(cell != nullptr, "TDB");
    // Makes source the sole driver of this input; a null source disconnects it. If the driver
    // stays the same, the call returns before touching nodes, edges or delays.
    TDB_EDGE* old_edge = get_ic_edge_to_iterm(&iterm);
    TDB_NODE* old_source = old_edge != nullptr ? old_edge->get_src_node() : nullptr;
    if (old_source == source)
        return;
    // Remembered so that a refused connection can remove the node made just for it.
    const bool had_node = get_tdb_node_from_iterm(&iterm) != nullptr;
    TDB_NODE& sink = input_node(*cell, iterm);
    if (source != nullptr)
    {
        // The loop test needs up-to-date levels and runs before the old edge is deleted, so a
        // refusal leaves the former connection in place.
        m_sta->ensure_levels();
        if (m_sta->would_close_loop(source->get_id(), sink.get_id()))
        {
            // Copied now, because the node may be deleted before the message is put together.
            const std::string sink_name = sink.get_string_name();
            if (!had_node)
            {
                // delete_node does not edit the cell's lists, so the id has to be taken out by
                // hand.
                std::erase(cell->m_inputs, sink.get_id());
                delete_node(sink.get_id());
            }
            throw TDB_ERROR("connecting '" + source->get_string_name() + "' to '" + sink_name +
                            "' would close a combinational loop through atom '" + atom_name(cell->get_atom()) + "'");
        }
    }
    // The old driver counts as well as the new one, because taking a pin off the clock network
    // changes it too. Evaluated before apply, which deletes the edge that some of these tests look
    // at.
    const bool clock_related = touches_clock_network(sink) || (source != nullptr && touches_clock_network(*source)) ||
                               (old_source != nullptr && touches_clock_network(*old_source));
    // Serves both the change and its undoing. It looks the present edge up afresh each time, since
    // old_edge is dead after the first call.
    auto apply = [&](TDB_NODE* driver) {
        if (TDB_EDGE* edge = get_ic_edge_to_iterm(&iterm))
            delete_edge(edge->get_id());
        if (driver == nullptr)
            return;
        TDB_EDGE& edge = create_edge(driver->get_id(), sink.get_id(), edge_flags(TDB_EDGE_TYPE_IC, TDB_POS_UNATE),
                                     TDB_EDGE_FANIN_TYPE_ALL, {}, {});
        edge.m_iterm = &iterm;
        annotate_ic_edge(edge);
    };
    apply(source);
    if (!clock_related)
        return;
    // Moving a register's clock pin to an output outside the clock network makes the refresh
    // throw. The former driver is then joined again, or the input left open if it had none, and
    // the marks are recomputed before the error goes on.
    try
    {
        refresh_clock_network();
    }
    catch (const TDB_ERROR&)
    {
        apply(old_source);
        refresh_clock_network();
        throw;
    }
}

void TDB_NETLIST::reconnect_net(const CDB_ATOM_OTERM& oterm)
{
    // Brings the graph's edges for one net in line with the netlist: edges to former loads go
    // first, then present loads are joined. If the output has no node, source is null and the
    // loads are disconnected.
    TDB_NODE* source = get_tdb_node_from_oterm(&oterm);
    if (source != nullptr)
    {
        // Former loads are told apart by address alone: an input removed since may no longer exist.
        std::unordered_set<const CDB_ATOM_ITERM*> loads;
        for (const CDB_ATOM_ITERM* load : cdb_fanout_walk(&oterm, CDB_TRAVERSE::LEAVES_AND_CROSSINGS, true))
            loads.insert(load);
        // Ids are gathered first, because delete_edge shortens the fan-out list this loop walks.
        std::vector<int> former;
        for (const int id : source->get_fanout_edge_ids())
            if (const TDB_EDGE* edge = get_edge(id); edge->is_ic() && !loads.contains(edge->get_iterm()))
                former.push_back(id);
        if (!former.empty())
        {
            // Read before the edges go, since a clock edge among them may be what ties the source
            // to the clock network.
            const bool clock_related = touches_clock_network(*source);
            for (const int id : former)
                delete_edge(id);
            if (clock_related)
                refresh_clock_network();
        }
    }
    // Loads whose atom has no cell are skipped, and connect_iterm returns at once for those
    // already joined to this source.
    for (const CDB_ATOM_ITERM* load : oterm.fanout())
        if (get_cell_from_atom_id(load->get_my_node()->get_id()) != nullptr)
            connect_iterm(*load, source);
}

// ---------------------------------------------------------------- clock network

// A register's clock pin (or a node without loads) joining or leaving the clock network changes no other
// keeper's clock: creating or deleting a register keeps the analysis incremental.
bool TDB_NETLIST::feeds_only_keepers(const TDB_NODE& node) const
{
    for (const int id : node.get_fanout_edge_ids())
        if (!get_node(get_edge(id)->get_dst_id())->is_keeper())
            return false;
    return true;
}

void TDB_NETLIST::refresh_clock_network()
{
    // The network is worked out from scratch on each call, in order: find the sources, flood
    // forward, check the clock pins, then write the flags.
    m_clock_of_source.clear();
    std::vector<int> pending;
    for (int clock = 0; clock < static_cast<int>(m_clocks.size()); ++clock)
    {
        const CDB_ATOM_NODE* source = m_clocks[static_cast<std::size_t>(clock)].source;
        const TDB_NETLIST_CELL* cell = source != nullptr ? get_cell_from_atom_id(source->get_id()) : nullptr;
        if (cell == nullptr)
            continue;
        // When two clocks name the same source atom, emplace keeps the first, so the clock with
        // the lower index owns the output.
        for (const int output : cell->m_outputs)
            if (m_clock_of_source.emplace(output, clock).second)
                pending.push_back(output);
    }
    // Sized by the id bound and not by the number of nodes, because ids can have holes where nodes
    // were deleted.
    std::vector<char> in_network(static_cast<std::size_t>(m_nodes.bound()), 0);
    for (const int node : pending)
        in_network[static_cast<std::size_t>(node)] = 1;
    while (!pending.empty())
    {
        const int node = pending.back();
        pending.pop_back();
        for (const int id : get_node(node)->get_fanout_edge_ids())
        {
            // The flood stops at keepers, so a clock does not pass through a register: a
            // register's output joins the network if a clock is defined on that atom. Skipping
            // marked nodes visits each one once and ends the flood on a loop.
            const int dst = get_edge(id)->get_dst_id();
            if (get_node(dst)->is_keeper() || in_network[static_cast<std::size_t>(dst)])
                continue;
            in_network[static_cast<std::size_t>(dst)] = 1;
            pending.push_back(dst);
        }
    }

    // Every clocked keeper's clock input must be fed by the clock network.
    for (int id = 0; id < m_nodes.bound(); ++id)
    {
        // These checks run before any flag is written, so after a throw the nodes still carry
        // their former marks. m_clock_of_source has been rebuilt by then, which is why callers
        // undo their edit and refresh again.
        const TDB_NODE* keeper = get_node(id);
        if (keeper == nullptr || !keeper->is_register_keeper())
            continue;
        for (const TDB_EDGE* clock_edge : keeper->get_clock_edges())
        {
            // A clock pin without a driver is accepted; the error is for a pin driven from outside
            // the network.
            const TDB_NODE& pin = *clock_edge->get_src_node();
            if (in_network[static_cast<std::size_t>(pin.get_id())] || pin.get_fanin_edge_ids().empty())
                continue;
            const CDB_ATOM_NODE* driver = get_atom_of_node(*get_edge(pin.get_fanin_edge_ids().front())->get_src_node());
            const std::string reg = atom_name(get_atom_of_node(*keeper));
            if (driver != nullptr && driver->is_clkbuf())
                throw TDB_ERROR("clock buffer '" + atom_name(driver) + "' drives the clock input of '" + reg +
                                "' but no clock is defined on it");
            throw TDB_ERROR("the clock input of '" + reg + "' is driven by data from '" + atom_name(driver) + "'");
        }
    }

    bool changed = false;
    for (int id = 0; id < m_nodes.bound(); ++id)
        if (TDB_NODE* node = get_node(id))
        {
            // Rebuilds just these two bits and leaves the node's other flags alone.
            std::uint32_t flags = node->m_flags & ~(TDB_NODE_CLOCK_NETWORK | TDB_NODE_CLOCK_SOURCE);
            if (in_network[static_cast<std::size_t>(id)])
                flags |= TDB_NODE_CLOCK_NETWORK;
            if (m_clock_of_source.count(id) != 0)
                flags |= TDB_NODE_CLOCK_SOURCE;
            // The flags are stored in any case, but the engine is told only if a node that feeds
            // something other than keepers, such as a clock buffer, changed its marks.
            changed = changed || (flags != node->m_flags && !feeds_only_keepers(*node));
            node->m_flags = flags;
        }
    if (changed)
        m_sta->on_clock_network_changed();
}

// ---------------------------------------------------------------- delays

void TDB_NETLIST::on_edge_delays_written(TDB_EDGE& edge)
{
    // Switching m_edge_delay_callback off keeps delay writes from the analysis, while observers
    // hear of them either way.
    if (m_edge_delay_callback)
        m_sta->on_edge_delays(edge);
    notify(TDB_OBSERVE_EDGE_DELAY, [&](TDB_CALLBACK_INTERFACE& o) { o.parallel_edge_delay_change(*this, edge); });
}

void TDB_NETLIST::remove_hop_tree(const CDB_ATOM_OTERM& oterm)
{
    const int root = m_hops.get_re_hop_for_oterm(&oterm);
    if (root == -1)
        return;
    // The delay tables are handed m_hops to find the subtree, so they must be cleared while the
    // tree is still there.
    for (TDB_RE_HOP_DELAYS& delays : m_hop_delays)
        delays.delete_re_subtree(m_hops, root);
    m_hops.delete_re_subtree(root);
}

int TDB_NETLIST::routing_site_re(const CDB_ATOM_NODE& atom) const
{
    // The site lies on the route to each of the atom's routed loads; a load sitting in the routing itself is
    // reached through its own site.
    const int site = atom.get_location_index();
    // Walks up from each placed load's sink until it meets the atom's site. With a site of 500 and
    // a route 9, 7, 4 seen from the sink, where RE 7 has value 500, the result is 7. Loads that
    // sit in the routing are followed to their own loads instead, and the seen set ends the search
    // on a ring. The result is -1 if no route passes the site.
    std::vector<const CDB_ATOM_NODE*> pending{&atom};
    std::unordered_set<const CDB_ATOM_NODE*> seen{&atom};
    while (!pending.empty())
    {
        const CDB_ATOM_NODE* reg = pending.back();
        pending.pop_back();
        for (const CDB_ATOM_OTERM* oterm : reg->oterms())
            for (const CDB_ATOM_ITERM* load : oterm->fanout())
            {
                const CDB_ATOM_NODE* next = load->get_my_node();
                if (sits_in_routing(*next))
                {
                    if (seen.insert(next).second)
                        pending.push_back(next);
                    continue;
                }
                for (int re = m_routing->get_valid_sink_re(load); re >= 0; re = m_routing->get_parent_re(re))
                    if (m_routing->get_re_value(re) == site)
                        return re;
            }
    }
    return -1;
}

int TDB_NETLIST::sink_re_of(const CDB_ATOM_ITERM& iterm) const
{
    const CDB_ATOM_NODE& atom = *iterm.get_my_node();
    // The data input of an atom in the routing has its sink at the atom's own site; other inputs,
    // such as that atom's clock, end at their own sink.
    if (sits_in_routing(atom) && iterm.get_port_type() == DB_IPORT_DATA_IN)
        return routing_site_re(atom);
    return m_routing->get_valid_sink_re(&iterm);
}

void TDB_NETLIST::build_hop_tree(const CDB_ATOM_OTERM& oterm)
{
    if (m_routing == nullptr)
        return;
    const CDB_ATOM_NODE& driver = *oterm.get_my_node();
    // Without a routed source no tree is built, and annotate_ic_edge then falls back to estimates
    // for the net's loads.
    const int source_re = sits_in_routing(driver) ? routing_site_re(driver) : m_routing->get_valid_source_re(&oterm);
    if (source_re < 0)
        return;
    const int root = m_hops.create_re_hop(driver.get_location_index(), TDB_RE_HOP_NON_UNATE, -1);
    m_hops.set_oterm_for_re_hop(&oterm, root);
    // Maps each RE handled so far to its hop, so that routes sharing a trunk share its hops.
    std::unordered_map<int, int> hop_of_re{{source_re, root}};
    std::vector<int> chain;
    for (const CDB_ATOM_ITERM* iterm : oterm.fanout())
    {
        const int sink_re = sink_re_of(*iterm);
        if (sink_re < 0)
            continue;
        chain.clear();
        int re = sink_re;
        // Climbs from the sink to the first RE that already has a hop. With source 1 and a first
        // route 1, 2, 3, the chain is 3, 2 and both become hops. A second route 1, 2, 4 climbs
        // from 4, meets 2, and adds just 4 below it.
        while (re >= 0 && hop_of_re.count(re) == 0)
        {
            chain.push_back(re);
            re = m_routing->get_parent_re(re);
        }
        if (re < 0)
            continue; // not joined to this net's source
        int parent = hop_of_re[re];
        // The chain was gathered from the sink upwards, so it is read backwards to create parents
        // before their children.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        {
            if (m_routing->is_routing_re(*it))
                parent = m_hops.create_re_hop(m_routing->get_re_value(*it), TDB_RE_HOP_POS_UNATE, parent);
            // An RE that is not a routing one gets no hop of its own and stands for its parent's,
            // so a later route that meets it still finds where to branch off.
            hop_of_re[*it] = parent;
        }
        // An atom in the routing ends the route on its wire, which is the leaf's parent already.
        const CDB_ATOM_NODE& load = *iterm->get_my_node();
        const int leaf = m_hops.create_re_hop(sits_in_routing(load) ? DEV_ILLEGAL_GLOBAL_ID : load.get_location_index(),
                                              TDB_RE_HOP_NON_UNATE, parent);
        m_hops.set_re_hop_for_iterm(iterm, leaf);
    }
}

void TDB_NETLIST::compute_subtree_delays(int root_hop)
{
    // Times one net's tree, parents before children, because children are pushed once their parent
    // is done. Corners without an annotator are passed over.
    std::vector<int> pending{root_hop};
    while (!pending.empty())
    {
        const int hop = pending.back();
        pending.pop_back();
        for (int corner = 0; corner < TDB_NUM_CORNERS; ++corner)
            if (m_annotators[static_cast<std::size_t>(corner)])
                m_hop_delays[static_cast<std::size_t>(corner)].set_re_hop_delay(
                    hop, m_annotators[static_cast<std::size_t>(corner)]->compute_hop_delay(m_hops, hop));
        for (int child = m_hops.get_first_child(hop); child != -1; child = m_hops.get_next_sibling(child))
            pending.push_back(child);
    }
}

void TDB_NETLIST::annotate_ic_edge(TDB_EDGE& edge)
{
    const CDB_ATOM_ITERM* iterm = edge.get_iterm();
    HOST_ASSERT(iterm != nullptr, "TDB");
    // The input has a leaf if its net has a hop tree that reaches it; -1 sends it to the estimate
    // below.
    const int leaf = m_hops.get_re_hop_for_iterm(iterm);
    bool estimate = leaf == -1;
    std::array<std::array<int, 4>, TDB_NUM_CORNERS> delays{};
    for (int corner = 0; corner < TDB_NUM_CORNERS; ++corner)
    {
        auto& out = delays[static_cast<std::size_t>(corner)];
        if (leaf != -1)
        {
            const TDB_RE_HOP sum = m_hop_delays[static_cast<std::size_t>(corner)].get_partial_sum(m_hops, leaf);
            // If the sum is incomplete, the corner keeps four zeros and does not fall back to the
            // estimate.
            if (sum.max_a != TDB_RE_HOP_NO_VALUE && sum.min_a != TDB_RE_HOP_NO_VALUE)
                out = {to_ps(sum.max_a), to_ps(sum.min_a), to_ps(sum.max_b), to_ps(sum.min_b)};
            continue;
        }
        const PTI_DEM* dem = m_dems[static_cast<std::size_t>(corner)];
        if (dem == nullptr)
            continue;
        PTI_DEM::IC_DELAY ic;
        if (iterm->is_global())
            dem->get_global_connection_delay(ic, iterm);
        else
            dem->get_connection_delay(ic, iterm, nullptr, -1);
        // ic.delays holds min rise, min fall, max rise, max fall and is reordered here to the
        // edge's layout of max rise, min rise, max fall, min fall.
        out = {to_ps(ic.delays[2]), to_ps(ic.delays[0]), to_ps(ic.delays[3]), to_ps(ic.delays[1])};
    }
    // A global connection is not flagged as an estimate although it has no hop tree. The flag is
    // set before the comparison below, so it is right even when the delays turn out the same.
    edge.m_estimate = estimate && !iterm->is_global();
    // Equal delays end here without a notice, so annotating a net again disturbs the analysis just
    // where a figure moved.
    if (edge.m_delays == delays)
        return;
    edge.m_delays = delays;
    on_edge_delays_written(edge);
    // The graph's own annotation is part of the edit that made it: the analysis hears of it even while
    // edge writes from clients are kept from it.
    if (!m_edge_delay_callback)
        m_sta->on_edge_delays(edge);
}

void TDB_NETLIST::annotate_all_ic_edges()
{
    // The full pass runs in strict order: empty the trees and tables, build the trees of all nets,
    // compute hop delays for each corner, and then sum them into the edges. An edge annotated
    // earlier would read sums that are not there yet.
    m_hops.clear();
    for (TDB_RE_HOP_DELAYS& delays : m_hop_delays)
        delays.clear();
    for (const auto& [oterm, node] : m_oterm_nodes)
        build_hop_tree(*oterm);
    for (int corner = 0; corner < TDB_NUM_CORNERS; ++corner)
        if (m_annotators[static_cast<std::size_t>(corner)])
            m_annotators[static_cast<std::size_t>(corner)]->compute_local_routing_delays(
                m_hops, m_hop_delays[static_cast<std::size_t>(corner)]);
    for (int id = 0; id < m_edges.bound(); ++id)
        if (TDB_EDGE* edge = get_edge(id); edge != nullptr && edge->is_ic())
            annotate_ic_edge(*edge);
}

void TDB_NETLIST::annotate_net(const CDB_ATOM_OTERM& oterm)
{
    // The routes of the atoms this net feeds in the routing start on its route: they are annotated with it.
    std::vector<const CDB_ATOM_OTERM*> pending{&oterm};
    // Each net is handled once, even where atoms in the routing feed one another in a ring.
    std::unordered_set<const CDB_ATOM_OTERM*> seen{&oterm};
    while (!pending.empty())
    {
        const CDB_ATOM_OTERM& net = *pending.back();
        pending.pop_back();
        annotate_single_net(net);
        for (const CDB_ATOM_ITERM* load : net.fanout())
            if (sits_in_routing(*load->get_my_node()) && load->get_port_type() == DB_IPORT_DATA_IN)
                for (const CDB_ATOM_OTERM* next : load->get_my_node()->oterms())
                    if (seen.insert(next).second)
                        pending.push_back(next);
    }
}

void TDB_NETLIST::annotate_single_net(const CDB_ATOM_OTERM& oterm)
{
    // The old tree goes first, since build_hop_tree makes a new root and would leave the former
    // hops behind.
    remove_hop_tree(oterm);
    build_hop_tree(oterm);
    // No root means the net has no usable route; its edges are then estimated below.
    if (const int root = m_hops.get_re_hop_for_oterm(&oterm); root != -1)
        compute_subtree_delays(root);
    const TDB_NODE* source = get_tdb_node_from_oterm(&oterm);
    if (source == nullptr)
        return;
    // Walks a copy of the ids, because annotate_ic_edge can call observers while the loop is
    // running.
    for (const int id : std::vector<int>(source->get_fanout_edge_ids()))
        if (TDB_EDGE* edge = get_edge(id); edge->is_ic())
            annotate_ic_edge(*edge);
}
