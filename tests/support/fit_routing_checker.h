#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/core/h/ksym.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/place/h/u2b2_port_map.h"
#include "host/session/h/lab_port_map.h"

namespace TEST_SUPPORT {

// Legality of a committed routing, judged only from the device's routing graph, the atom netlist, the port map
// and the atom-to-cell mappings, never from a router's own records:
// - every tree starts at a source terminal and steps from element to element over edges of the device graph;
//   its first routing elements are output pins of that source;
// - no routing node is used twice, within one tree or across trees;
// - every sink hangs below a legal input pin of its terminal: one the port map allows it, or the pin of its ALM
//   that the terminal's cell mapping names;
// - every connected input terminal that the port map gives a pin is reached, in the tree of its driver;
// - no routing element ends without leading to a sink.
// Answers one line per violation; empty when the routing is legal.
class FIT_ROUTING_CHECKER {
public:
    FIT_ROUTING_CHECKER(const DEV_DEVICE& device, const CDB_ATOM_NETLIST& netlist, const CDB_RE_ROUTING& routing)
        : m_route_info(*device.get_dygr_die_info()->get_route_info()),
          m_base_family(device.get_basic_info()->get_base_family_enum()), m_ports(device),
          m_timing_util(U2B2_TIMING_UTIL::create_util()), m_netlist(netlist), m_routing(routing)
    {
    }

    std::vector<std::string> check()
    {
        m_violations.clear();
        m_tree_of_node.clear();
        for (int re = 0; re < m_routing.size(); ++re) {
            if (m_routing.is_erased(re) || m_routing.get_parent_re(re) != -1) continue;
            check_tree(re);
        }
        check_every_connection_reached();
        return m_violations;
    }

private:
    static std::string gid_text(int gid) { return std::to_string(static_cast<unsigned>(gid) & 0x7FFFFFFFu); }

    static int gid_of(const CDB_RE_ROUTING& routing, int re)
    {
        return static_cast<int>(routing.get_node_id(re) | 0x80000000u);
    }

    void violation(std::string text) { m_violations.push_back(std::move(text)); }

    void check_tree(int root)
    {
        const CDB_ATOM_OTERM* source = m_routing.is_port_re(root) ? m_routing.get_port_record(root).m_oterm : nullptr;
        if (source == nullptr) {
            violation("tree " + std::to_string(root) + " does not start at a source terminal");
            return;
        }
        for (const int re : m_routing.get_subtree_preorder(root)) {
            if (re == root) continue;
            const int parent = m_routing.get_parent_re(re);
            if (m_routing.is_routing_re(re)) {
                check_routing_element(root, source, parent, re);
            } else if (m_routing.is_port_re(re)) {
                check_sink(root, source, parent, re);
            }
        }
    }

    void check_routing_element(int root, const CDB_ATOM_OTERM* source, int parent, int re)
    {
        const int gid = gid_of(m_routing, re);
        const auto [it, is_new] = m_tree_of_node.try_emplace(gid, root);
        if (!is_new) {
            violation("node " + gid_text(gid) + " used by trees " + std::to_string(it->second) + " and " +
                      std::to_string(root));
        }
        if (m_routing.get_first_child_re(re) == -1) violation("node " + gid_text(gid) + " leads to no sink");
        if (parent == root) {
            if (!is_output_pin(source, gid)) violation("node " + gid_text(gid) + " is no output pin of its source");
            return;
        }
        if (!m_routing.is_routing_re(parent)) {
            violation("node " + gid_text(gid) + " hangs below a terminal");
            return;
        }
        const DYGR_ROUTE_ELEMENT* from = m_route_info.get_route_element(gid_of(m_routing, parent));
        if (from == nullptr || from->find_fanout_edge(gid) == -1) {
            violation("no graph edge " + gid_text(gid_of(m_routing, parent)) + " -> " + gid_text(gid));
        }
    }

    void check_sink(int root, const CDB_ATOM_OTERM* source, int parent, int re)
    {
        const CDB_ATOM_ITERM* iterm = m_routing.get_port_record(re).m_iterm;
        if (iterm == nullptr) {
            violation("source terminal inside tree " + std::to_string(root));
            return;
        }
        const std::string name = terminal_name(iterm);
        if (iterm->get_source() != source) violation("sink " + name + " is in the tree of another driver");
        if (!m_routing.is_routing_re(parent)) {
            violation("sink " + name + " hangs below no routing node");
            return;
        }
        if (!is_input_pin(iterm, gid_of(m_routing, parent))) {
            violation("sink " + name + " entered through node " + gid_text(gid_of(m_routing, parent)) +
                      ", no pin of it");
        }
    }

    void check_every_connection_reached()
    {
        for (const CDB_ATOM_NODE* node : m_netlist.nodes()) {
            for (const CDB_ATOM_ITERM* iterm : node->iterms()) {
                if (!iterm->is_connected() || pins_of(iterm).empty()) continue;
                const bool reached = std::ranges::any_of(m_routing.get_valid_sink_res(iterm), [&](int re) {
                    if (m_routing.is_erased(re)) return false;
                    int root = re;
                    while (m_routing.get_parent_re(root) != -1) root = m_routing.get_parent_re(root);
                    return m_routing.is_port_re(root) && m_routing.get_port_record(root).m_oterm == iterm->get_source();
                });
                if (!reached) violation("sink " + terminal_name(iterm) + " is not reached from its driver");
            }
        }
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
        if (std::ranges::find(allowed, gid) != allowed.end()) return true;
        const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
        const KSYM port = m_ports.get_lab_re_cell_port(gid);
        if (a2c == nullptr || port.is_null() || allowed.empty() || !same_alm(gid, allowed.front())) return false;
        const A2C_MAPPING mapping = a2c->get_atom_mapping(term);
        return std::ranges::any_of(mapping, [&](KSYM mapped) { return std::string(mapped.cname()) == port.cname(); });
    }

    bool is_input_pin(const CDB_ATOM_ITERM* iterm, int gid) const { return is_pin(iterm, gid, pins_of(iterm)); }

    bool is_output_pin(const CDB_ATOM_OTERM* oterm, int gid) const
    {
        std::vector<int> allowed;
        for (const U2B2_BLOCK_PORT& port : U2B2_PORT_MAP_DB::get_instance()->get(oterm, U2B2_PORT_MAP_TYPE_ROUTING))
            allowed.push_back(port.m_top_level_gid);
        return is_pin(oterm, gid, allowed);
    }

    bool same_alm(int a, int b) const
    {
        const DYGR_ROUTE_ELEMENT* x = m_route_info.get_route_element(a);
        const DYGR_ROUTE_ELEMENT* y = m_route_info.get_route_element(b);
        return x != nullptr && y != nullptr && x->get_element_enum() == y->get_element_enum() &&
               x->get_x() == y->get_x() && x->get_y() == y->get_y() &&
               dev_alm_of_lab_index(m_base_family, x->get_index()) == dev_alm_of_lab_index(m_base_family, y->get_index());
    }

    static std::string terminal_name(const CDB_ATOM_ITERM* iterm)
    {
        return iterm->get_my_node()->get_string_hpath() + "." + iterm->get_wysiwyg_port_name();
    }

    const DYGR_ROUTE_INFO& m_route_info;
    DEV_FAMILY_ENUM m_base_family;
    LAB_PORT_MAP m_ports;
    std::unique_ptr<U2B2_TIMING_UTIL> m_timing_util;
    const CDB_ATOM_NETLIST& m_netlist;
    const CDB_RE_ROUTING& m_routing;
    std::unordered_map<int, int> m_tree_of_node;
    std::vector<std::string> m_violations;
};

// The violations of a committed routing (see FIT_ROUTING_CHECKER); empty when it is legal.
inline std::vector<std::string> check_fit_routing(const DEV_DEVICE& device, const CDB_ATOM_NETLIST& netlist,
                                                  const CDB_RE_ROUTING& routing)
{
    return FIT_ROUTING_CHECKER(device, netlist, routing).check();
}

}  // namespace TEST_SUPPORT
