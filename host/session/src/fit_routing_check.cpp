/*
 * Checks a routing against the netlist and the device's routing graph, and gathers each broken
 * rule as a line of text instead of stopping at the first. One pass walks the trees: from each
 * live element without a parent it follows the child lists, tests routing elements for exclusive
 * use and real graph edges, tests sinks for driver and entry pin, and notes the tree in which each
 * sink was met. A second pass goes over the netlist and reads those notes to find connections that
 * no tree reached, so it has to run last.
 */
#include "host/session/h/fit_routing_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

#include "host/core/h/ksym.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_place.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/lab_port_map.h"
#include "host/place/h/u2b2_port_map.h"

namespace
{

// A site's z counts six places per ALM, so z % 6 is the place inside the ALM; each half takes
// three of them, 0 to 2 and 3 to 5.
constexpr int FRAGMENTS_PER_ALM = 6;

// Good for one check() call: the records of used nodes and sinks are not reset, and the result is
// moved out. The device, netlist and routing are held by reference and must outlive the object.
class FIT_ROUTING_CHECKER
{
public:
    FIT_ROUTING_CHECKER(const DEV_DEVICE& device, const CDB_ATOM_NETLIST& netlist, const CDB_RE_ROUTING& routing)
        : m_route_info(*device.get_dygr_die_info()->get_route_info()),
          m_place_info(*device.get_dygr_die_info()->get_place_info()),
          m_base_family(device.get_basic_info()->get_base_family_enum()), m_ports(device),
          m_timing_util(U2B2_TIMING_UTIL::create_util()), m_netlist(netlist), m_routing(routing),
          m_root_of_sink(static_cast<std::size_t>(routing.size()), -1)
    {
        // Each routing element adds at most one gid, so this size is an upper bound and the map
        // need not rehash during the walk.
        m_tree_of_node.reserve(static_cast<std::size_t>(routing.size()));
        // The LUT sites must be complete before any tree is walked, because a register entry can
        // ask about a LUT that comes later in the netlist.
        for (const CDB_ATOM_NODE* node : netlist.nodes())
            if (const DYGR_PLACE_BLOCK* block = lab_block_of(node); block != nullptr && node->is_lcell_comb())
                m_lut_sites.insert({block->get_x(), block->get_y(), block->get_z()});
    }

    FIT_ROUTING_CHECK check()
    {
        for (int re = 0; re < m_routing.size(); ++re)
        {
            // Only roots start a walk; an element with a parent is met from its root.
            if (m_routing.is_erased(re) || m_routing.get_parent_re(re) != -1)
                continue;
            check_tree(re);
        }
        // Relies on m_root_of_sink as filled by the loop above; run earlier, it would report
        // connections that are in fact routed.
        check_every_connection_reached();
        return std::move(m_result);
    }

private:
    // Drops the top bit that gid_of sets, so 0x80000005 is printed as 5 and not as a negative
    // number.
    static std::string gid_text(int gid) { return std::to_string(static_cast<unsigned>(gid) & 0x7FFFFFFFu); }

    // Graph lookups and port map comparisons here use ids with the top bit set, which makes them
    // negative as an int: node 5 becomes -2147483643. Compare gids only in this form.
    int gid_of(int re) const { return static_cast<int>(m_routing.get_node_id(re) | 0x80000000u); }

    void violation(std::string text) { m_result.violations.push_back(std::move(text)); }

    void check_tree(int root)
    {
        const CDB_ATOM_OTERM* source = m_routing.is_port_re(root) ? m_routing.get_port_record(root).m_oterm : nullptr;
        // A tree without a source is not walked, so its sinks stay unrecorded and the netlist pass
        // can report them as unreached too.
        if (source == nullptr)
        {
            violation("tree " + std::to_string(root) + " does not start at a source terminal");
            return;
        }
        ++m_result.trees;
        // Depth first over the child lists (erased elements are no longer in them).
        m_stack.assign(1, root);
        while (!m_stack.empty())
        {
            const int re = m_stack.back();
            m_stack.pop_back();
            // Children are pushed before the element itself is checked, so a violation here does
            // not hide those further down.
            for (int child = m_routing.get_first_child_re(re); child != -1;
                 child = m_routing.get_next_sibling_re(child))
                m_stack.push_back(child);
            if (re == root)
                continue;
            const int parent = m_routing.get_parent_re(re);
            // An element that is neither routing nor port gets no check of its own, but its
            // children are still visited.
            if (m_routing.is_routing_re(re))
            {
                check_routing_element(root, source, parent, re);
            }
            else if (m_routing.is_port_re(re))
            {
                check_sink(root, source, parent, re);
            }
        }
    }

    void check_routing_element(int root, const CDB_ATOM_OTERM* source, int parent, int re)
    {
        ++m_result.routing_nodes;
        const int gid = gid_of(re);
        // try_emplace keeps the first user. If trees 4, 9 and 12 share a node, the messages name 4
        // and 9, then 4 and 12; a node met twice in one tree names that tree twice.
        const auto [it, is_new] = m_tree_of_node.try_emplace(gid, root);
        if (!is_new)
        {
            violation("node " + gid_text(gid) + " used by trees " + std::to_string(it->second) + " and " +
                      std::to_string(root));
        }
        // A branch must end in a terminal, so a routing element without children is a stub.
        if (m_routing.get_first_child_re(re) == -1)
            violation("node " + gid_text(gid) + " leads to no sink");
        // The root is a terminal, not a graph node, so there is no edge to look up; the first node
        // must be a pin of the source instead.
        if (parent == root)
        {
            if (!is_output_pin(source, gid))
                violation("node " + gid_text(gid) + " is no output pin of its source");
            return;
        }
        if (!m_routing.is_routing_re(parent))
        {
            violation("node " + gid_text(gid) + " hangs below a terminal");
            return;
        }
        // The edge is looked up from parent to child, the direction of the signal. A parent
        // unknown to the graph counts as a missing edge.
        const DYGR_ROUTE_ELEMENT* from = m_route_info.get_route_element(gid_of(parent));
        if (from == nullptr || from->find_fanout_edge(gid) == -1)
            violation("no graph edge " + gid_text(gid_of(parent)) + " -> " + gid_text(gid));
    }

    void check_sink(int root, const CDB_ATOM_OTERM* source, int parent, int re)
    {
        const CDB_ATOM_ITERM* iterm = m_routing.get_port_record(re).m_iterm;
        if (iterm == nullptr)
        {
            violation("source terminal inside tree " + std::to_string(root));
            return;
        }
        ++m_result.sinks;
        // Noted before the tests below, so a sink entered through a wrong pin still counts as
        // reached and is not reported again by the netlist pass.
        m_root_of_sink[static_cast<std::size_t>(re)] = root;
        // The source is never null here, so a sink for which routing_driver finds no driver is
        // reported as well.
        if (routing_driver(iterm) != source)
            violation("sink " + terminal_name(iterm) + " is in the tree of another driver");
        if (!m_routing.is_routing_re(parent))
        {
            violation("sink " + terminal_name(iterm) + " hangs below no routing node");
            return;
        }
        // The wire-LUT rule is only worth testing on a pin that belongs to the terminal, hence the
        // return.
        if (!is_input_pin(iterm, gid_of(parent)))
        {
            violation("sink " + terminal_name(iterm) + " entered through node " + gid_text(gid_of(parent)) +
                      ", no pin of it");
            return;
        }
        check_register_entry(iterm, gid_of(parent));
    }

    // A register entering its ALM by a LEIM not wired straight to it passes its half's wire-LUT: the register
    // must record that use, and no LUT may hold that half (its LUT takes the wire-LUT away).
    void check_register_entry(const CDB_ATOM_ITERM* iterm, int gid)
    {
        const CDB_ATOM_NODE* reg = iterm->get_my_node();
        const DYGR_PLACE_BLOCK* block = lab_block_of(reg);
        const DYGR_ROUTE_ELEMENT* pin = m_route_info.get_route_element(gid);
        const DEV_LAB_GEOMETRY* geometry = dev_lab_geometry(m_base_family);
        // The rule concerns only the data input of a register placed in a LAB, entered through one
        // of the ALM inputs of a LAB element. Anything else, or a family without LAB geometry,
        // passes without a violation.
        if (!reg->is_ff() || iterm->get_port_type() != DB_IPORT_DATA_IN || block == nullptr || pin == nullptr ||
            geometry == nullptr || pin->get_element_enum() != DEV_ELEMENT_LAB_RE ||
            pin->get_index() >= geometry->num_alm_inputs)
            return;
        const int sub_location = block->get_z() % FRAGMENTS_PER_ALM;
        // Inputs repeat in groups of eight, so index 19 is compared as 3 with the direct LEIM of
        // this place.
        if (pin->get_index() % 8 == dev_register_direct_leim(m_base_family, sub_location))
            return;
        const std::string entry =
            "register " + terminal_name(iterm) + " entered through " + m_ports.get_lab_re_cell_port(gid).cname();
        // Steps back to the first place of the register's half, where its LUT would sit. For z =
        // 16 the place in the ALM is 4, 4 % 3 is 1, and the LUT is looked up at z = 15.
        const int half_lut_z = block->get_z() - sub_location % 3;
        // A missing record hides the LUT conflict, so one entry gives at most one violation.
        if (!uses_wirelut(reg))
            violation(entry + ", which reaches it only through its wire-LUT, but records no wire-LUT use");
        else if (m_lut_sites.contains({block->get_x(), block->get_y(), half_lut_z}))
            violation(entry + ", which reaches it only through its wire-LUT, but a LUT holds that half");
    }

    static bool uses_wirelut(const CDB_ATOM_NODE* reg)
    {
        // Without an interface no use can be shown, and the entry is reported as unrecorded.
        const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
        return a2c != nullptr && a2c->uses_wirelut(reg);
    }

    // The LAB site of a placed LUT or register; null for any other atom or place.
    const DYGR_PLACE_BLOCK* lab_block_of(const CDB_ATOM_NODE* node) const
    {
        // The index is read as signed, so a negative value means no place and must not reach the
        // place lookup.
        if (!(node->is_lcell_comb() || node->is_ff()) || static_cast<std::int32_t>(node->get_location_index()) < 0)
            return nullptr;
        const DYGR_PLACE_BLOCK* block = m_place_info.get_place_block(node->get_location_index());
        return block != nullptr && block->get_element_enum() != DEV_ELEMENT_AIC_SITE ? block : nullptr;
    }

    // Starts from the netlist because a sink absent from the routing can't be noticed by walking
    // trees.
    void check_every_connection_reached()
    {
        for (const CDB_ATOM_NODE* node : m_netlist.nodes())
        {
            for (const CDB_ATOM_ITERM* iterm : node->iterms())
            {
                // A terminal with no pin in the port map has nothing to route to, so it is not
                // expected in a tree.
                if (!iterm->is_connected() || is_routing_register(node) || pins_of(iterm).empty())
                    continue;
                const CDB_ATOM_OTERM* driver = routing_driver(iterm);
                // An input may have several sink elements; one in the right tree is enough.
                const bool reached = std::ranges::any_of(m_routing.get_valid_sink_res(iterm), [&](int re) {
                    const int root = m_root_of_sink[static_cast<std::size_t>(re)];
                    // Recorded roots have passed the source test in check_tree, so a null driver
                    // matches none of them and a loop of routing registers is reported.
                    return root != -1 && m_routing.get_port_record(root).m_oterm == driver;
                });
                if (!reached)
                    violation("sink " + terminal_name(iterm) + " is not reached from its driver");
            }
        }
    }

    // A kelo register outside every LAB (unplaced, or on a routing node) is a pipeline register on a routing wire:
    // a connection passes it inside one tree, so its data input is no sink of its own.
    static bool is_routing_register(const CDB_ATOM_NODE* atom)
    {
        return CUT_ATOM_UTIL::is_kelo_marked_reg(atom) && static_cast<std::int32_t>(atom->get_location_index()) < 0;
    }

    // The output whose tree must reach `iterm`: its driver, or the driver in front of the routing registers it
    // passes; null for a loop of routing registers, which no tree can drive.
    const CDB_ATOM_OTERM* routing_driver(const CDB_ATOM_ITERM* iterm) const
    {
        const CDB_ATOM_OTERM* driver = iterm->get_source();
        // Steps back one register at a time: for A -> R1 -> R2 -> sink it goes from R2's output to
        // R1's and stops at A's.
        for (std::size_t passed = 0; driver != nullptr && is_routing_register(driver->get_my_node()); ++passed)
        {
            const CDB_ATOM_ITERM* data_in = driver->get_my_node()->get_input_term_by_type(DB_IPORT_DATA_IN);
            // A chain can't hold more registers than the netlist has nodes, so reaching that count
            // proves a loop and ends the search.
            if (data_in == nullptr || passed == m_netlist.nodes().size())
                return nullptr;
            driver = data_in->get_source();
        }
        return driver;
    }

    std::vector<int> pins_of(const CDB_ATOM_ITERM* iterm) const
    {
        std::vector<int> pins;
        for (const U2B2_BLOCK_PORT& port :
             m_timing_util->get_port_map_alternatives(*U2B2_PORT_MAP_DB::get_instance(), iterm))
            pins.push_back(port.m_top_level_gid);
        return pins;
    }

    // A pin the port map allows, or a pin of the same ALM whose cell port the terminal's mapping names.
    template <class TERM>
    bool is_pin(const TERM* term, int gid, const std::vector<int>& allowed) const
    {
        if (std::ranges::find(allowed, gid) != allowed.end())
            return true;
        const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
        const KSYM port = m_ports.get_lab_re_cell_port(gid);
        // allowed.empty() must be tested before front() is read. The first allowed pin stands for
        // the terminal's ALM.
        if (a2c == nullptr || port.is_null() || allowed.empty() || !same_alm(gid, allowed.front()))
            return false;
        const A2C_MAPPING mapping = a2c->get_atom_mapping(term);
        // The mapping's names live in another symbol namespace than the port map's: compare the names.
        return std::ranges::any_of(mapping,
                                   [&](KSYM mapped) { return std::strcmp(mapped.cname(), port.cname()) == 0; });
    }

    bool is_input_pin(const CDB_ATOM_ITERM* iterm, int gid) const { return is_pin(iterm, gid, pins_of(iterm)); }

    bool is_output_pin(const CDB_ATOM_OTERM* oterm, int gid) const
    {
        std::vector<int> allowed;
        for (const U2B2_BLOCK_PORT& port : U2B2_PORT_MAP_DB::get_instance()->get(oterm, U2B2_PORT_MAP_TYPE_ROUTING))
            allowed.push_back(port.m_top_level_gid);
        return is_pin(oterm, gid, allowed);
    }

    // The ALM number is derived from the index alone and holds only within one LAB, so element
    // kind, x and y must agree too. An unknown gid matches nothing.
    bool same_alm(int a, int b) const
    {
        const DYGR_ROUTE_ELEMENT* x = m_route_info.get_route_element(a);
        const DYGR_ROUTE_ELEMENT* y = m_route_info.get_route_element(b);
        return x != nullptr && y != nullptr && x->get_element_enum() == y->get_element_enum() &&
               x->get_x() == y->get_x() && x->get_y() == y->get_y() &&
               dev_alm_of_lab_index(m_base_family, x->get_index()) ==
                   dev_alm_of_lab_index(m_base_family, y->get_index());
    }

    static std::string terminal_name(const CDB_ATOM_ITERM* iterm)
    {
        return iterm->get_my_node()->get_string_hpath() + "." + iterm->get_wysiwyg_port_name();
    }

    const DYGR_ROUTE_INFO& m_route_info;
    const DYGR_PLACE_INFO& m_place_info;
    DEV_FAMILY_ENUM m_base_family;
    LAB_PORT_MAP m_ports;
    std::unique_ptr<U2B2_TIMING_UTIL> m_timing_util;
    const CDB_ATOM_NETLIST& m_netlist;
    const CDB_RE_ROUTING& m_routing;
    std::unordered_map<int, int> m_tree_of_node; // routing gid -> root of the first tree using it
    // Stays -1 for elements that are no sink or were never met in a walked tree.
    std::vector<int> m_root_of_sink;             // per routing element: its tree's root when it is a checked sink
    // Work list of check_tree, a member so that its memory is reused from tree to tree.
    std::vector<int> m_stack;
    std::set<std::tuple<int, int, int>> m_lut_sites; // (x, y, z) of every placed LUT
    FIT_ROUTING_CHECK m_result;
};

} // namespace

FIT_ROUTING_CHECK check_fit_routing(const DEV_DEVICE& device, const CDB_ATOM_NETLIST& netlist,
                                    const CDB_RE_ROUTING& routing)
{
    return FIT_ROUTING_CHECKER(device, netlist, routing).check();
}
