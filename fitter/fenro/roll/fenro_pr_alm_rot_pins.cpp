// Which device pins the terminals of two swapped ALMs get, and which connections the swap reroutes.
//
// A LAB holds 10 ALM positions. Its pins (LAB routing elements) come in three blocks: eight inputs per ALM
// (0 to 79), four outputs per ALM (89 to 128), and two further outputs per ALM in four runs of five (129 to
// 148: first kind for ALMs 0-4, second kind for ALMs 0-4, first kind for ALMs 5-9, second kind for 5-9).
// Indices 80 to 88 are LAB-wide inputs and do not move with an ALM.

#include "fitter/fenro/h/fenro_pr_alm_rot.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "host/device/h/dev_constants.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/u2b2_port_map.h"

#include <algorithm>

namespace
{
constexpr int ALM_INPUT_PINS = 8;
constexpr int LAST_ALM_INPUT = 79;
constexpr int FIRST_ALM_OUTPUT = 89;
constexpr int ALM_OUTPUT_PINS = 4;
constexpr int LAST_ALM_OUTPUT = 128;
constexpr int FIRST_FURTHER_OUTPUT = 129;
constexpr int LAST_FURTHER_OUTPUT = 148;
constexpr int FURTHER_RUN = 5;
// lab_pin_index clears this top bit before the graph lookup, so 0x80001234 is looked up as 0x1234.
constexpr std::uint32_t ROUTING_GID_BIT = 0x80000000u;

// A further output of the second kind: 134-138 or 144-148.
bool second_kind(int index)
{
    // Odd runs of five are the second kind: 136 gives 7 / 5 = 1, second kind, while 141 gives 12 /
    // 5 = 2, first kind. The index must be at least 129.
    return (index - FIRST_FURTHER_OUTPUT) / FURTHER_RUN % 2 == 1;
}

// Returns the gid of the terminal's first routing port, or NO_GID when it has none. The count is
// written in both cases, so the caller can notice terminals with several ports.
template <class TERM>
std::uint32_t first_top_level_gid(const U2B2_PORT_MAP_DB& db, const TERM* term, std::size_t* count)
{
    const std::vector<U2B2_BLOCK_PORT> ports = db.get(term, U2B2_PORT_MAP_TYPE_ROUTING);
    *count = ports.size();
    if (ports.empty())
        return FENRO_PR_ALM_ROT_SOLN::NO_GID;
    // Every port is checked, not just the one returned, so a single port without a top-level gid
    // raises the internal error.
    for (const U2B2_BLOCK_PORT& port : ports)
        if (port.m_top_level_gid == -1)
            FENRO_INTERNAL_ERROR("gid != KGL::INVALID_ID");
    return static_cast<std::uint32_t>(ports.front().m_top_level_gid);
}
} // namespace

// Gives the pin with the same role on the ALM at new_pos. The result is -1 for the LAB-wide inputs
// 80 to 88 and for any index outside the blocks, including the -1 that lab_pin_index returns on
// failure.
int FENRO_PR_ALM_ROT_SOLN::translate_index(int index, int new_pos) const
{
    if (new_pos < 0 || new_pos >= ALMS_PER_LAB)
        FENRO_INTERNAL_ERROR("new_pos >= 0 && new_pos < 10");
    // Stays -1 unless a block matches. Output 95 is pin 2 of ALM 1, so at position 3 it becomes 89
    // + 12 + 2 = 103. Further output 136 is the second kind, so at position 7 it becomes 129 + 7 +
    // 5 + 5 = 146: one five skips the second-kind run of ALMs 0-4, the other selects the second
    // kind.
    int new_index = -1;
    // The remainder is the pin's role within its ALM. Input 21 is pin 5 of ALM 2, so at position 7
    // it becomes 56 + 5 = 61.
    if (index >= 0 && index <= LAST_ALM_INPUT)
        new_index = ALM_INPUT_PINS * new_pos + index % ALM_INPUT_PINS;
    else if (index >= FIRST_ALM_OUTPUT && index <= LAST_ALM_OUTPUT)
        new_index = FIRST_ALM_OUTPUT + ALM_OUTPUT_PINS * new_pos + (index - FIRST_ALM_OUTPUT) % ALM_OUTPUT_PINS;
    else if (index >= FIRST_FURTHER_OUTPUT && index <= LAST_FURTHER_OUTPUT)
        new_index = FIRST_FURTHER_OUTPUT + new_pos + (new_pos >= FURTHER_RUN ? FURTHER_RUN : 0) +
                    (second_kind(index) ? FURTHER_RUN : 0);
    debug("In translate_index() new_pos %d index %d new_index %d", new_pos, index, new_index);
    return new_index;
}

// An input with several routing ports is only reported in the debug output; the first port's gid
// is still the one used.
std::uint32_t FENRO_PR_ALM_ROT_SOLN::map_iterm(const CDB_ATOM_ITERM* iterm) const
{
    std::size_t count = 0;
    const std::uint32_t gid = first_top_level_gid(*m_portmap_db, iterm, &count);
    if (count > 1)
        debug("In map_iterm() Warning: iterm sinks.size() %ld", static_cast<long>(count));
    return gid;
}

std::uint32_t FENRO_PR_ALM_ROT_SOLN::map_oterm(const CDB_ATOM_OTERM* oterm) const
{
    std::size_t count = 0;
    return first_top_level_gid(*m_portmap_db, oterm, &count);
}

// Resolves a routing gid to its pin index in the LAB and the LAB's coordinates. Without a graph or
// an element, or when the element is not a LAB routing element, it returns -1 with both
// coordinates at 0.
int FENRO_PR_ALM_ROT_SOLN::lab_pin_index(std::uint32_t gid, int* x, int* y) const
{
    const DYGR_ROUTE_GRAPH* graph = m_route_info->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
    const DYGR_ROUTE_ELEMENT* element =
        graph != nullptr ? graph->get_dygr_route_element(static_cast<std::int64_t>(gid & ~ROUTING_GID_BIT)) : nullptr;
    *x = 0;
    *y = 0;
    if (element == nullptr)
        return -1;
    const DYGR_ROUTE_NODE node = element->get_route_node();
    if (node.element != DEV_ELEMENT_LAB_RE)
        return -1;
    *x = node.x;
    *y = node.y;
    return node.index;
}

// Works out at which of the LAB's positions the two ALMs sit, then passes these on to compute the
// connections. It moves no atoms itself.
void FENRO_PR_ALM_ROT_SOLN::explore_alm_swap(const ALM_CONTENTS& current, const ALM_CONTENTS& other)
{
    const auto position = [](const ALM_CONTENTS& contents) {
        const FENRO_ALM_ATOM_ENTRY* reference = contents.reference();
        int largest = -1;
        int smallest = 1000;
        for (const FENRO_ALM_ENTRIES* entries : {&contents.m_ffs, &contents.m_luts})
            for (const FENRO_ALM_ATOM_ENTRY& entry : *entries)
            {
                // The reference's element_z minus its ale_subloc is the first z of the ALM, and
                // each entry is placed relative to that. With a reference at z 20 and ale_subloc
                // 2, an entry at ale_subloc 4 lies at 22.
                const int sublocation = entry.info.ale_subloc + reference->info.element_z - reference->info.ale_subloc;
                largest = std::max(largest, sublocation);
                smallest = std::min(smallest, sublocation);
            }
        // Entries of one ALM span at most five, for example 18 to 23. A wider spread means the
        // contents do not come from a single ALM.
        if (largest - smallest >= SUBLOCATIONS_PER_ALM)
            FENRO_INTERNAL_ERROR("max_sublocation - min_sublocation < 6");
        // Integer division drops the offset inside the ALM, so 18 to 23 all give position 3 and it
        // does not matter which sublocations are filled.
        return smallest / SUBLOCATIONS_PER_ALM;
    };
    const int alm_pos = position(current);
    const int other_alm_pos = position(other);
    debug("In explore_alm_swap() alm_pos %d other_alm_pos %d", alm_pos, other_alm_pos);
    swap_alm_connections(current, other, alm_pos, other_alm_pos);
}

// Rebuilds the before and after records for one proposed swap. Both ALMs must go through
// find_new_locs before either goes through find_conns_to_reroute: a connection from one ALM to the
// other needs the new gid at both ends.
void FENRO_PR_ALM_ROT_SOLN::swap_alm_connections(const ALM_CONTENTS& a, const ALM_CONTENTS& b, int pos_a, int pos_b)
{
    // Entries left from an earlier swap would make add_iterm_to_rerouted_conns skip those inputs
    // as already handled.
    m_orig_info.clear();
    m_new_info.clear();
    m_rerouted_conns.clear();
    NEW_SINK_GIDS sinks;
    NEW_SOURCE_GIDS sources;
    find_new_locs(a, pos_a, pos_b, sinks, sources);
    find_new_locs(b, pos_b, pos_a, sinks, sources);
    find_conns_to_reroute(a, sinks, sources);
    find_conns_to_reroute(b, sinks, sources);
}

// Records the new pin gid of each terminal that moves with the ALM. A terminal without an entry is
// later taken to keep its present gid. The old position appears only in debug output, and the
// result is always true.
bool FENRO_PR_ALM_ROT_SOLN::find_new_locs(const ALM_CONTENTS& contents, int old_pos, int new_pos, NEW_SINK_GIDS& sinks,
                                          NEW_SOURCE_GIDS& sources) const
{
    // The gid of the same pin at the new position; NO_GID when the pin does not move with the ALM.
    const auto translated = [&](std::uint32_t gid, int* index, int* new_index) {
        // The coordinates come from the pin itself, so the new pin is in the same LAB and only the
        // index changes.
        int x = 0;
        int y = 0;
        *index = lab_pin_index(gid, &x, &y);
        *new_index = translate_index(*index, new_pos);
        return *new_index >= 0 ? static_cast<std::uint32_t>(
                                     m_route_info->get_route_element_gid(DEV_ELEMENT_LAB_RE, x, y, 0, *new_index))
                               : NO_GID;
    };
    for (const CDB_ATOM_NODE* atom : contents.m_ale_atoms)
    {
        for (const CDB_ATOM_ITERM* input : atom->iterms())
        {
            const std::uint32_t gid = map_iterm(input);
            // A terminal without a routing port has no pin to translate, and it gets no entry.
            if (gid == NO_GID)
            {
                debug("In find_new_locs() gid == DEV_ILLEGAL_GLOBAL_ID");
                continue;
            }
            int index = -1;
            int new_index = -1;
            const std::uint32_t new_gid = translated(gid, &index, &new_index);
            if (fenro_msg_debug_enabled(m_msg_level))
                debug("In find_new_locs() iterm %s sink_index %d new_sink_index %d old_pos %d new_pos %d",
                      get_iterm_display_name(input), index, new_index, old_pos, new_pos);
            // The guard keeps the NO_GID that translated returns for pins that stay put out of the
            // map, where it would hide the valid present gid.
            if (new_index >= 0)
                sinks[input] = new_gid;
        }
        for (const CDB_ATOM_OTERM* output : atom->oterms())
        {
            const std::uint32_t gid = map_oterm(output);
            if (gid == NO_GID)
            {
                debug("In find_new_locs() gid == DEV_ILLEGAL_GLOBAL_ID");
                continue;
            }
            int index = -1;
            int new_index = -1;
            const std::uint32_t new_gid = translated(gid, &index, &new_index);
            debug("In find_new_locs() source_index %d new_source_index %d old_pos %d new_pos %d", index, new_index,
                  old_pos, new_pos);
            if (new_index >= 0)
                sources[output] = new_gid;
        }
    }
    return true;
}

// Collects the connections touching the ALM from both sides: those ending at its inputs and those
// starting at its outputs.
bool FENRO_PR_ALM_ROT_SOLN::find_conns_to_reroute(const ALM_CONTENTS& contents, const NEW_SINK_GIDS& sinks,
                                                  const NEW_SOURCE_GIDS& sources)
{
    for (const CDB_ATOM_NODE* atom : contents.m_ale_atoms)
    {
        for (CDB_ATOM_ITERM* input : atom->iterms())
            add_iterm_to_rerouted_conns(input, sinks, sources);
        // The loads may lie outside both ALMs. Their own pins then stay, but the connection still
        // changes because its source moves.
        for (const CDB_ATOM_OTERM* output : atom->oterms())
            for (CDB_ATOM_ITERM* load : output->fanout(CDB_TRAVERSE::FLATTEN))
                add_iterm_to_rerouted_conns(load, sinks, sources);
    }
    return true;
}

// Adds one connection, named by its input terminal, to the records. Returns true only when it is
// newly marked for rerouting.
bool FENRO_PR_ALM_ROT_SOLN::add_iterm_to_rerouted_conns(CDB_ATOM_ITERM* iterm, const NEW_SINK_GIDS& sinks,
                                                        const NEW_SOURCE_GIDS& sources)
{
    // The same connection can be met twice, once from its load and once through its source's
    // fanout, when both ends are in the swapped ALMs.
    if (m_rerouted_conns.contains(iterm))
        return false;
    CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    if (source == nullptr)
        return false;
    const REROUTE_INFO before{iterm, source, map_oterm(source), map_iterm(iterm)};
    if (fenro_msg_debug_enabled(m_msg_level))
        debug("In add_iterm_to_rerouted_conns() orig_info iterm %s source_gid %u sink_gid %u",
              get_iterm_display_name(iterm), before.source_gid, before.sink_gid);
    // Stored before the NO_GID tests below, so m_orig_info can hold inputs that appear in neither
    // m_new_info nor m_rerouted_conns.
    m_orig_info.insert(iterm, before);

    const auto new_sink = sinks.find(iterm);
    // An end that does not move keeps its present gid. For a load outside both ALMs only the
    // source gid differs between the two records.
    const std::uint32_t sink_gid = new_sink != sinks.end() ? new_sink->second : before.sink_gid;
    if (sink_gid == NO_GID)
        return false;
    const auto new_source = sources.find(source);
    const std::uint32_t source_gid = new_source != sources.end() ? new_source->second : before.source_gid;
    if (source_gid == NO_GID)
        return false;
    const REROUTE_INFO after{iterm, source, source_gid, sink_gid};
    if (fenro_msg_debug_enabled(m_msg_level))
        debug("In add_iterm_to_rerouted_conns() new_info iterm %s source_gid %u sink_gid %u",
              get_iterm_display_name(iterm), after.source_gid, after.sink_gid);
    // The new record and the rerouted mark are written together, so each marked input has both an
    // original and a new record.
    m_new_info.insert(iterm, after);
    m_rerouted_conns.insert(iterm);
    return true;
}
