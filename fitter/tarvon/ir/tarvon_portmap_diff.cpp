/*
 * Compares the finished routing with the pin assignment the netlist had before it, and collects
 * what has to change in the cells so that they match the routes. For each net, a first walk over
 * the routing tree notes which output position feeds each leaf. A second walk compares sink pins
 * and uses those notes to find sinks now fed from another register position. Last, the set of
 * output nodes is compared with the old one, giving register moves and duplicates or a new LUT
 * output mapping. The first and last steps apply just to nets whose sources are virtual, which
 * requires output rotation to be enabled.
 */
#include "fitter/tarvon/ir/tarvon_portmap_diff.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "fitter/tarvon/h/tarvon_atom_portmap.h"
#include "fitter/tarvon/h/tarvon_cell_entry.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

namespace TARVON {

// Gives the position, within a group of six, of the register that belongs to an output port.
// Positions 0 and 3 are not returned, which agrees with is_ff_subloc; an unknown port gives -1.
int get_output_port_subloc(KSYM port)
{
    const std::string_view name = port.cname();
    if (name == "b0leout[0]") return 1;
    if (name == "b0leout[1]") return 2;
    if (name == "b1leout[0]") return 4;
    if (name == "b1leout[1]") return 5;
    return -1;
}

// Ranks the input pins for the speed comparison in compute_portmap_diff, where a higher index
// counts as faster. The two halves of c share a rank, as do those of d, so a swap between them is
// no gain. An unknown port gives -1 and ranks below the known ones.
int get_leim_index(KSYM port)
{
    const std::string_view name = port.cname();
    if (name == "leima") return 0;
    if (name == "leimb") return 1;
    if (name == "leimc0" || name == "leimc1") return 2;
    if (name == "leimd0" || name == "leimd1") return 3;
    if (name == "leime") return 4;
    if (name == "leimf") return 5;
    return -1;
}

// Takes a position already reduced to its group of six; anything outside 0 to 5 is an internal
// error. That includes the -1 get_output_port_subloc returns for an unknown port.
bool is_ff_subloc(int z)
{
    if (!(z >= 0)) TARVON_INTERNAL_ERROR("z>=0");
    if (!(z < 6)) TARVON_INTERNAL_ERROR("z<6");
    return z != 0 && z != 3;
}

namespace {

void print_sublocs(MESSAGE_STREAM& stream, const char* label, const std::vector<std::int32_t>& sublocs)
{
    if (sublocs.empty()) return;
    stream << label;
    for (const std::int32_t subloc : sublocs) stream << subloc << " ";
    stream << "\n";
}

// The atom must be placed. The reference points into place_info and is valid no longer than the
// block there.
const DYGR_PLACE_BLOCK& place_block_of(const DYGR_PLACE_INFO& place_info, const CDB_ATOM_NODE* atom)
{
    const DYGR_PLACE_BLOCK* block = place_info.get_place_block(atom->get_location_index());
    if (block == nullptr) TARVON_INTERNAL_ERROR("place_block");
    return *block;
}

}  // namespace

MESSAGE_STREAM& operator<<(MESSAGE_STREAM& stream, const FF_DIFF_ELEM& element)
{
    // Leaving early spares the formatting loops when the message is switched off.
    if (!stream.is_enabled()) return stream;
    stream << "FF diff elem for net " << element.net << ":\n";
    print_sublocs(stream, "  Duplicate ff: ", element.duplicate_ffs);
    print_sublocs(stream, "  Delete ff: ", element.delete_ffs);
    for (std::size_t subloc = 0; subloc < element.subloc_tlps.size(); ++subloc) {
        if (element.subloc_tlps[subloc].empty()) continue;
        stream << "  subloc " << subloc << " -> TLP ";
        for (const NODE_ID tlp : element.subloc_tlps[subloc]) stream << tlp << " ";
        stream << "\n";
    }
    return stream;
}

MESSAGE_STREAM& operator<<(MESSAGE_STREAM& stream, const LUT_OTERM_PORTMAP_DIFF_ELEM& element)
{
    if (!stream.is_enabled()) return stream;
    stream << "LUT Oterm portmap diff elem for net " << element.net << ":\n"
           << "  mapping: ";
    for (const KSYM port : element.mapping) stream << port.get_id() << " ";
    return stream << "\n";
}

// Builds the diff net by net without altering the forest, netlist or port map. Entries are added
// just for terminals and sources that differ, so an absent key means no change.
std::unique_ptr<PORTMAP_DIFF> compute_portmap_diff(const ROUTING_FOREST& forest, const IR_NETLIST_WRAPPER& netlist,
                                                   const DYGR_GRAPH_WRAPPER& graph, const ATOM_PORTMAP& portmap,
                                                   ROUTER_SERVICES& mm, bool output_rotation)
{
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    if (a2c == nullptr) TARVON_INTERNAL_ERROR("top_a2c");
    const DYGR_PLACE_INFO& place_info = *graph.get_device_util().get_place_info();
    auto diff = std::make_unique<PORTMAP_DIFF>();
    MESSAGE_STREAM stream = mm.get_stream(TARVON_VIRTUAL_GRAPH);
    const auto name = [&graph](NODE_ID node) { return graph.get_node_name(node); };

    for (const auto& net_root : forest.net_roots()) {
        const NET_ID net = net_root.first;
        const CDB_ATOM_OTERM* oterm = netlist.get_oterm(net);
        const CDB_ATOM_NODE* source_atom = oterm->get_my_node();
        const std::vector<NODE_ID> source_ids = netlist.get_net_sources(net);
        const bool virtual_sources =
            std::any_of(source_ids.begin(), source_ids.end(), [&graph](NODE_ID id) { return graph.is_virtual(id); });
        // The sources of a net are either all virtual or all real; a mix is an internal error, as
        // is a virtual source while output rotation is disabled.
        if (virtual_sources) {
            if (!std::all_of(source_ids.begin(), source_ids.end(),
                             [&graph](NODE_ID id) { return graph.is_virtual(id); }))
                TARVON_INTERNAL_ERROR("std::all_of(source_ids.begin(),source_ids.end(),[&](NODE_ID id){return "
                                      "rr_graph->is_virtual(id);})");
            if (!output_rotation) TARVON_INTERNAL_ERROR("enable_output_rotation");
        }
        stream << "\nNet " << net << "\n";
        const MESSAGE_INDENT_GUARD indent(&mm);

        // Source side: the register position each leaf is reached from.
        std::map<NODE_ID, int> sink_id_to_src_atom_subloc;
        std::vector<NODE_ID> new_tlps;
        if (virtual_sources) {
            NODE_ID current_tlp = INVALID_NODE_ID;
            int current_subloc = -1;
            // The walk must reach an output LAB_RE before the leaves below it, because each leaf
            // is credited to the last one seen. For example, after a node with port b1leout[0] the
            // position is 4, and the following leaves are stored with 4 until the next output node
            // appears.
            for (auto it = forest.net_nodes_begin(net); it != forest.net_nodes_end(net); ++it) {
                const NODE_ID node = *it;
                if (graph.is_alm_output_lab_re(node)) {
                    stream << "  New tlp: " << name(node) << "\n";
                    new_tlps.push_back(node);
                    current_subloc = get_output_port_subloc(graph.get_port_name(node));
                    current_tlp = node;
                }
                // A source with nothing below it is a connection that found no route.
                const bool unrouted_source = std::find(source_ids.begin(), source_ids.end(), node) != source_ids.end();
                if (!forest.has_children(net, node) && !unrouted_source) {
                    // A leaf met before any output node has no position to be credited with, so
                    // the tree is malformed.
                    if (current_tlp == INVALID_NODE_ID) TARVON_INTERNAL_ERROR("src_tlp_id!=KGL::INVALID_ID");
                    sink_id_to_src_atom_subloc[node] = current_subloc;
                    stream << "  Leaf " << name(node) << " is under TLP " << name(current_tlp) << ", subloc "
                           << current_subloc << "\n";
                }
            }
        }
        // Stays -1 unless the source is a register with virtual sources. Otherwise it is the
        // register's current place in its group of six: z = 16 gives 16 % 6 = 4.
        int default_src_atom_subloc = -1;
        if (virtual_sources && source_atom->is_ff()) {
            default_src_atom_subloc = place_block_of(place_info, source_atom).get_z() % 6;
            if (!is_ff_subloc(default_src_atom_subloc)) TARVON_INTERNAL_ERROR("is_ff_subloc(default_src_atom_subloc)");
        }

        // Sink side: terminals that end on another pin than the one they are mapped to.
        for (auto it = forest.net_postorder_begin(net); it != forest.net_postorder_end(net); ++it) {
            const NODE_ID leaf = *it;
            if (forest.has_children(net, leaf)) continue;
            if (!netlist.is_sink(leaf)) {
                stream << "Skipping " << name(leaf) << " (not registered as sink in netlist)\n";
                continue;
            }
            const std::vector<const CDB_ATOM_ITERM*> iterms = netlist.get_sink_iterms(leaf);
            if (iterms.empty()) TARVON_INTERNAL_ERROR("!iterms.empty()");
            if (graph.is_virtual(leaf)) {
                // The new pin is read from the routing tree: the entry node supplies the port, and
                // the flag tells whether the route goes through the wire LUT, which is valid for
                // registers alone.
                const auto [tlp, via_wirelut] = find_cell_entry(forest, net, leaf, graph);
                const KSYM new_port = graph.get_port_name(tlp);
                for (const CDB_ATOM_ITERM* iterm : iterms) {
                    const A2C_MAPPING mapping = a2c->get_atom_mapping(iterm);
                    // Just the first mapped port is compared; a terminal without a mapping starts
                    // from the null port.
                    const KSYM old_port = mapping.empty() ? KSYM::NULL_VALUE : *mapping.begin();
                    const CDB_ATOM_NODE* sink_atom = iterm->get_my_node();
                    const bool old_wirelut = sink_atom->is_ff() && a2c->uses_wirelut(sink_atom);
                    if (via_wirelut && !sink_atom->is_ff()) TARVON_INTERNAL_ERROR("sink_atom->is_ff()");
                    // Ports are compared by name, and the wire LUT use must match too: a register
                    // that keeps its pin but starts or stops using the wire LUT is still a change.
                    if (std::string_view(old_port.cname()) == new_port.cname() && old_wirelut == via_wirelut) continue;
                    {
                        const MESSAGE_INDENT_GUARD change_indent(&mm);
                        stream << "Sink iterm portmap change in net " << net << "\n"
                               << "  sink: " << leaf << " " << name(leaf) << "\n"
                               << "  tlp: " << tlp << " " << name(tlp) << "\n"
                               << "  -> Adding portmap diff " << old_port << " -> " << new_port << ", use_wirelut "
                               << old_wirelut << " -> " << via_wirelut << "\n";
                    }
                    diff->m_sink_portmap_changes[iterm] = SINK_PORTMAP_CHANGE{tlp, new_port, via_wirelut};
                    mm.stats().update_stat(CORE_PORTMAP_CHANGES, 1);
                    // With equal wire LUT use, the higher pin rank wins: leimb to leime (1 to 4)
                    // counts as faster, leimc0 to leimc1 (2 to 2) does not. If the use differs,
                    // the change is faster exactly when the old path used the wire LUT and the new
                    // one avoids it, whatever the pins.
                    const bool faster =
                        old_wirelut == via_wirelut ? get_leim_index(new_port) > get_leim_index(old_port) : old_wirelut;
                    if (faster) mm.stats().update_stat(CORE_PORTMAP_CHANGES_FASTER, 1);
                }
            }
            if (virtual_sources && source_atom->is_ff()) {
                if (!(default_src_atom_subloc != -1)) TARVON_INTERNAL_ERROR("default_src_atom_subloc!=-1");
                // Relies on the source-side walk above having recorded this leaf; a sink without
                // an entry is an internal error.
                const auto subloc_it = sink_id_to_src_atom_subloc.find(leaf);
                if (!(subloc_it != sink_id_to_src_atom_subloc.end()))
                    TARVON_INTERNAL_ERROR("src_atom_subloc_it!=sink_id_to_src_atom_subloc.end()");
                // Sinks still fed from the register's current position get no entry.
                if (subloc_it->second == default_src_atom_subloc) continue;
                for (const CDB_ATOM_ITERM* iterm : iterms) {
                    stream << "Source atom change in net " << net << "\n"
                           << "  sink: " << leaf << " " << name(leaf) << "\n"
                           << "  src_atom subloc " << default_src_atom_subloc << " -> " << subloc_it->second << "\n";
                    diff->m_sink_source_sublocs[iterm] = static_cast<std::int8_t>(subloc_it->second);
                }
            }
        }
        // The sink pins of a net with real sources have been handled by now, and its outputs
        // cannot have rotated.
        if (!virtual_sources) continue;

        // Output LAB_REs of a rotated source.
        const std::vector<NODE_ID> old_tlps = portmap.get_oterm_tlps(oterm);
        if (!std::all_of(old_tlps.begin(), old_tlps.end(),
                         [&graph](NODE_ID id) { return graph.is_alm_output_lab_re(id); }))
            TARVON_INTERNAL_ERROR("all_tlps_are_alm_output_labre");
        // Comparing as sets ignores order and repeats, so a net that uses the same output nodes in
        // another order yields no output diff.
        if (std::set<NODE_ID>(old_tlps.begin(), old_tlps.end()) == std::set<NODE_ID>(new_tlps.begin(), new_tlps.end()))
            continue;
        stream << "TLPs have changed\n";
        for (const NODE_ID tlp : old_tlps) stream << "  Old tlp: " << name(tlp) << "\n";
        for (const NODE_ID tlp : new_tlps) stream << "  New tlp: " << name(tlp) << "\n";
        if (source_atom->is_ff()) {
            if (source_atom->get_location_index() == -1) TARVON_INTERNAL_ERROR("gid!=DEV_ILLEGAL_GLOBAL_ID");
            const DYGR_PLACE_BLOCK& block = place_block_of(place_info, source_atom);
            FF_DIFF_ELEM element;
            element.net = net;
            std::array<bool, 6> is_used{};
            for (const NODE_ID tlp : new_tlps) {
                const int subloc = get_output_port_subloc(graph.get_port_name(tlp));
                if (!is_ff_subloc(subloc)) TARVON_INTERNAL_ERROR("is_ff_subloc(sl)");
                // Two output nodes may not claim the same position, so each position lists at most
                // one node.
                if (is_used[static_cast<std::size_t>(subloc)]) TARVON_INTERNAL_ERROR("!is_used[sl]");
                is_used[static_cast<std::size_t>(subloc)] = true;
                element.subloc_tlps[static_cast<std::size_t>(subloc)].push_back(tlp);
            }
            stream << "Is used: ";
            for (const bool used : is_used) stream << used << " ";
            stream << ", default source atom subloc: " << default_src_atom_subloc << "\n";
            const auto count = std::count(is_used.begin(), is_used.end(), true);
            // At least one output must be in use, so a net whose walk found no output node stops
            // here. The upper bound is the number of register positions in a group: 1, 2, 4 and 5.
            if (!(count >= 1)) TARVON_INTERNAL_ERROR("count>=1");
            if (!(count <= 4)) TARVON_INTERNAL_ERROR("count<=4");
            int move_to_subloc = -1;
            // If no route leaves from the register's current position, the register itself moves
            // to the lowest position in use; otherwise it stays.
            if (!is_used[static_cast<std::size_t>(default_src_atom_subloc)]) {
                move_to_subloc = static_cast<int>(std::find(is_used.begin(), is_used.end(), true) - is_used.begin());
                // Integer division keeps the register in its group of six. With z = 16, current
                // position 4 and positions 1 and 2 in use, it moves to 1 + 16 / 6 * 6 = 13.
                const int z = move_to_subloc + block.get_z() / 6 * 6;
                diff->m_ff_moves[source_atom] = place_info.get_location_index(block.get_x(), block.get_y(), z);
            }
            // Each used position not covered by the register itself, whether it stayed or moved,
            // needs a copy. In the example above position 1 takes the moved register and 2 gets a
            // duplicate; with 1 and 4 in use nothing moves and 1 gets the duplicate.
            for (int subloc = 0; subloc < 6; ++subloc)
                if (is_used[static_cast<std::size_t>(subloc)] && subloc != default_src_atom_subloc &&
                    subloc != move_to_subloc)
                    element.duplicate_ffs.push_back(subloc);
            stream << element;
            diff->m_ff_diffs[oterm] = std::move(element);
        } else if (source_atom->is_lcell_comb()) {
            LUT_OTERM_PORTMAP_DIFF_ELEM element;
            element.net = net;
            for (const NODE_ID tlp : new_tlps) element.mapping.push_back(graph.get_port_name(tlp));
            stream << element;
            diff->m_lut_oterm_diffs[oterm] = std::move(element);
        }
    }
    return diff;
}

}  // namespace TARVON
