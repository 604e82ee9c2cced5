/*
 * Derives from a finished routing which cell pins the netlist terminals now use. Nets are taken
 * one by one: a register or LUT source gets the ALM output pins its net leaves by, and each
 * accepted sink terminal gets the pin its route enters by and whether a wire-LUT is used.
 * Terminals fed by constant signals follow from their own table, and the collected diff is then
 * moved out. Entries are keyed by terminal, so a later write replaces an earlier one and the order
 * of the steps matters.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "fitter/tarvon/fr/tarvon_fit_connection_extraction.h"
#include "fitter/tarvon/fr/tarvon_fr_netlist.h"
#include "fitter/tarvon/h/tarvon_cell_entry.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_fit_router_result.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/h/tarvon_routing_forest.h"
#include "host/fitcore/h/fit_arch.h"
#include "host/fitcore/h/fit_ki.h"
#include "host/fitcore/h/fit_netlist.h"

namespace FIT_ROUTER {

namespace {

using TARVON::NODE_ID;

// Collects the diff over several calls: add_net for the nets, then add_constant_signal_iterms,
// then take once at the end. It keeps references to its inputs, which must outlive it.
class PORTMAP_DIFF_BUILDER {
public:
    PORTMAP_DIFF_BUILDER(const TARVON::ROUTING_FOREST& forest, const FR_NETLIST& fr_netlist,
                         const FIT::NETLIST& fit_netlist, const FIT::ARCH& arch, const TARVON::DEVICE_GRAPH& graph,
                         TARVON::MESSAGE_MANAGER& mm)
        : m_forest(forest), m_fr_netlist(fr_netlist), m_fit_netlist(fit_netlist), m_arch(arch), m_graph(graph),
          m_mm(mm), m_stream(mm.get_stream(TARVON::TARVON_VIRTUAL_GRAPH)), m_atom_netlist(environment_atom_netlist())
    {
    }

    void add_net(TARVON::NET_ID net)
    {
        const FIT::OTERM& source = m_fr_netlist.get_net(net).source;
        m_stream << "\nNet " << net << "\n";
        const TARVON::MESSAGE_INDENT_GUARD net_indent(&m_mm);

        std::vector<NODE_ID> new_tlps;
        for (auto it = m_forest.net_nodes_begin(net); it != m_forest.net_nodes_end(net); ++it) {
            if (!m_graph.is_alm_output_lab_re(*it)) continue;
            new_tlps.push_back(*it);
            m_stream << "  New tlp: " << name(*it) << "\n";
        }
        // The entry is written even when the loop found no output pin; its port list is then
        // empty.
        if (is_register_or_lut(source.node)) {
            OTERM_PORT_CHANGE change{{}, net.value};
            for (const NODE_ID tlp : new_tlps) change.port_names.emplace_back(m_graph.get_port_name(tlp).cname());
            // Printed before the move below, which gives the port names away.
            change.print(m_stream);
            m_diff.oterm_changes[source] = std::move(change);
        }

        // Hands over the net's nodes without filtering; add_sink itself drops those that are not
        // registered sinks.
        for (auto it = m_forest.net_postorder_begin(net); it != m_forest.net_postorder_end(net); ++it) {
            add_sink(net, *it);
        }
    }

    void add_constant_signal_iterms(const KTL::DENSE_HASH<FIT::ITERM, long long>& constant_signal_iterms)
    {
        for (const auto& [iterm, node_value] : constant_signal_iterms) {
            const TARVON::NODE_ID node{node_value};
            const std::uint8_t category = category_of(iterm.node);
            const bool is_register = category == FIT::TYPE_CATEGORY_REGISTER;
            // A LUT terminal is taken on whatever port it has, a register terminal only on its
            // data port; other cells keep their ports.
            if (category != FIT::TYPE_CATEGORY_LUT && !(is_register && iterm.port.id == m_arch.register_data_port())) {
                continue;
            }
            const std::string pin = m_graph.get_port_name(node).cname();
            // Stays false for a LUT, since only a register can be fed through a wire-LUT; the
            // device is asked about registers alone.
            const bool use_wirelut = is_register && !enters_register_directly(node, iterm);
            m_diff.iterm_changes[iterm] = ITERM_PORT_CHANGE{node, pin, use_wirelut};
        }
    }

    // Empties the builder: the diff is moved out, so nothing may be added or taken afterwards.
    FIT_PORTMAP_DIFF take()
    {
        if (m_stream.is_enabled()) m_stream.flush();
        return std::move(m_diff);
    }

private:
    std::uint8_t category_of(FIT::NODE_ID node) const { return m_arch.category_of(m_fit_netlist.type_of(node)); }
    bool is_register_or_lut(FIT::NODE_ID node) const
    {
        const std::uint8_t category = category_of(node);
        return category == FIT::TYPE_CATEGORY_REGISTER || category == FIT::TYPE_CATEGORY_LUT;
    }
    // Empty while the stream is off: a name is only printed, and building one for every sink costs more than
    // the rest of the diff.
    std::string name(NODE_ID node) const { return m_stream.is_enabled() ? m_graph.get_node_name(node) : std::string(); }
    // A register entering by `pin` needs its half's wire-LUT unless the device wires that pin straight to it.
    bool enters_register_directly(NODE_ID pin, const FIT::ITERM& iterm) const
    {
        return m_graph.enters_register_directly(pin, FIT::KI::to_cdb(m_atom_netlist, m_arch, iterm));
    }

    // Records the entry pin for the terminals of one sink node. Nodes the netlist does not know as
    // sinks are skipped, and so are physical sinks that fail the test on atom and pin below.
    void add_sink(TARVON::NET_ID net, NODE_ID node)
    {
        if (m_fr_netlist.find_sink(node) == nullptr) {
            m_stream << "Skipping " << name(node) << " (not registered as sink in netlist)\n";
            return;
        }
        const auto iterms = m_fr_netlist.get_sink_iterms(node);
        // The first terminal is dereferenced next, so a registered sink without terminals stops
        // the run here.
        if (iterms.empty()) TARVON_INTERNAL_ERROR("!iterms.empty()");
        const bool is_virtual = m_graph.is_virtual(node);
        const FIT::NODE_ID first_atom = iterms.begin()->node;
        // A virtual sink passes without further tests. A physical one needs an optimizable
        // register or LUT and an ALM input pin, and its first terminal's atom answers for the
        // whole list.
        if (!is_virtual && !(is_register_or_lut(first_atom) && m_fit_netlist.name_tree.is_optimizable(first_atom) &&
                             m_graph.is_alm_input_lab_re(node))) {
            m_stream << "Skipping " << name(node)
                     << " (not a virtual sink and atom not optimizable or not an input lab_re)\n";
            return;
        }
        // A physical sink is its own entry pin. For a virtual sink the pin has to be looked up in
        // the net's route, which also tells whether that route passes a wire-LUT.
        TARVON::CELL_ENTRY entry{node, false};
        if (is_virtual) entry = TARVON::find_cell_entry(m_forest, net, node, m_graph);
        const KSYM pin = m_graph.get_port_name(entry.tlp);
        // Declared outside the loop, so once set it holds for the terminals that follow. With two
        // registers on a physical pin, the first wired directly and the second not, the first is
        // recorded with 0 and the second with 1.
        bool use_wirelut = entry.via_wirelut;
        for (const FIT::ITERM& iterm : iterms) {
            const bool is_register = FIT::is_ff(m_fit_netlist, m_arch, iterm.node);
            if (!is_virtual && is_register && !enters_register_directly(entry.tlp, iterm)) use_wirelut = true;
            // A wire-LUT leads into a register, so a LUT terminal reached with the flag set
            // contradicts the routing and is an internal error.
            if (use_wirelut && !is_register) TARVON_INTERNAL_ERROR("FIT::is_ff(*fit_netlist, *arch, iterm.node)");
            {
                const TARVON::MESSAGE_INDENT_GUARD change_indent(&m_mm);
                m_stream << "Sink iterm portmap change in net " << net << "\n"
                         << "  sink: " << node << " " << name(node) << "\n"
                         << "  tlp: " << entry.tlp << " " << name(entry.tlp) << "\n"
                         << "  -> Adding portmap diff " << pin << ", use_wirelut " << (use_wirelut ? "1" : "0") << "\n";
            }
            // The pin stored is the entry pin, which for a virtual sink is a different node from
            // the sink itself.
            m_diff.iterm_changes[iterm] = ITERM_PORT_CHANGE{entry.tlp, pin.cname(), use_wirelut};
        }
    }

    const TARVON::ROUTING_FOREST& m_forest;
    const FR_NETLIST& m_fr_netlist;
    const FIT::NETLIST& m_fit_netlist;
    const FIT::ARCH& m_arch;
    const TARVON::DEVICE_GRAPH& m_graph;
    TARVON::MESSAGE_MANAGER& m_mm;
    TARVON::MESSAGE_STREAM m_stream;
    const CDB_ATOM_NETLIST* m_atom_netlist;
    FIT_PORTMAP_DIFF m_diff;
};

}  // namespace

FIT_PORTMAP_DIFF compute_portmap_diff(const TARVON::ROUTING_FOREST& forest, const FR_NETLIST& fr_netlist,
                                      const FIT::NETLIST& fit_netlist,
                                      const KTL::DENSE_HASH<FIT::ITERM, long long>* constant_signal_iterms,
                                      const FIT::ARCH& arch, const TARVON::DEVICE_GRAPH& rr_graph,
                                      TARVON::MESSAGE_MANAGER& message_manager)
{
    PORTMAP_DIFF_BUILDER builder(forest, fr_netlist, fit_netlist, arch, rr_graph, message_manager);
    // Ascending net order: when two nets share a source terminal, the later net's output pins are kept.
    std::vector<TARVON::NET_ID> nets;
    for (const auto& net_root : forest.net_roots()) nets.push_back(net_root.first);
    std::ranges::sort(nets);
    for (const TARVON::NET_ID net : nets) builder.add_net(net);
    // A design without constant signals must still pass an empty table; null is an internal error.
    if (constant_signal_iterms == nullptr) TARVON_INTERNAL_ERROR("constant_signal_iterms");
    // Runs after the nets, so for a terminal found in both, the constant signal's pin is the one
    // kept.
    builder.add_constant_signal_iterms(*constant_signal_iterms);
    return builder.take();
}

}  // namespace FIT_ROUTER
