#pragma once
// The fitter core's compact netlist: per-node types, ports and terminal lists, the driver of every input
// terminal, per-terminal flags and classes, an attribute table and a tree of named entries. Members are
// in the order they are written to files; FIT::KI::gather_netlist builds it from the atom netlist.

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "host/fitcore/h/fit_terminals.h"
#include "kcore/h/kgl_forest_detail_sys.h"
#include "kcore/h/ktl_tie_hash.h"

namespace FIT
{

struct INPUT_PORT_TERM
{
    IPORT_REF port;
    OTERM driver;
    auto tie() const { return std::tie(port, driver); }
    auto tie() { return std::tie(port, driver); }
    friend bool operator==(const INPUT_PORT_TERM&, const INPUT_PORT_TERM&) = default;
};

struct NODE_CONNECTIVITY
{
    std::vector<OPORT_REF> output_ports;
    // The input terminals this node drives: every one is a candidate sink of the routers.
    std::vector<ITERM> terminal_list;
    // The node's connected inputs with their drivers.
    std::vector<INPUT_PORT_TERM> input_port_terms;
    auto tie() const { return std::tie(output_ports, terminal_list, input_port_terms); }
    auto tie() { return std::tie(output_ports, terminal_list, input_port_terms); }
    friend bool operator==(const NODE_CONNECTIVITY&, const NODE_CONNECTIVITY&) = default;
};

struct OTERM_PAIR
{
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    auto tie() const { return std::tie(first, second); }
    auto tie() { return std::tie(first, second); }
    friend bool operator==(const OTERM_PAIR&, const OTERM_PAIR&) = default;
};

struct CONNECTIVITY
{
    std::vector<NODE_CONNECTIVITY> per_node; // indexed by node id
    boost::unordered_flat_map<OTERM, OTERM_PAIR, KTL::TIE_HASH> oterm_pairs;
    boost::unordered_flat_map<ITERM, OTERM, KTL::TIE_HASH> iterm_drivers;
    auto tie() const { return std::tie(per_node, oterm_pairs, iterm_drivers); }
    auto tie() { return std::tie(per_node, oterm_pairs, iterm_drivers); }
    friend bool operator==(const CONNECTIVITY&, const CONNECTIVITY&) = default;
};

struct ITERM_FLAGS
{
    bool first_flag = false;
    bool second_flag = false;
    auto tie() const { return std::tie(first_flag, second_flag); }
    auto tie() { return std::tie(first_flag, second_flag); }
    friend bool operator==(const ITERM_FLAGS&, const ITERM_FLAGS&) = default;
};

struct ATTRIBUTE_ID_SPACE;
using ATTRIBUTE_ID = KTL::STRONG_ID<ATTRIBUTE_ID_SPACE, std::uint32_t, 4294967295u>;
using ATTRIBUTE_VALUE = std::variant<std::int32_t, bool, ATTRIBUTE_ID>;

struct ATTRIBUTE_ENTRY
{
    ATTRIBUTE_ID id;
    ATTRIBUTE_VALUE value;
    auto tie() const { return std::tie(id, value); }
    auto tie() { return std::tie(id, value); }
    friend bool operator==(const ATTRIBUTE_ENTRY&, const ATTRIBUTE_ENTRY&) = default;
};

struct ATTRIBUTES
{
    std::vector<std::string> strings;
    std::vector<ATTRIBUTE_ENTRY> entries;
    std::vector<std::uint32_t> offsets;
    // Stored as a record of the string table and a record of the entries and offsets.
    auto tie() const { return std::make_tuple(std::tie(strings), std::tie(entries, offsets)); }
    auto tie() { return std::make_tuple(std::tie(strings), std::tie(entries, offsets)); }
    friend bool operator==(const ATTRIBUTES&, const ATTRIBUTES&) = default;
};

struct NAME_EMPTY
{
    auto tie() const { return std::tie(); }
    friend bool operator==(const NAME_EMPTY&, const NAME_EMPTY&) = default;
};
// The first flag marks an optimizable atom: the routers may change its pins.
struct NAME_FLAGS
{
    bool optimizable = false;
    bool second = false;
    bool third = false;
    auto tie() const { return std::tie(optimizable, second, third); }
    auto tie() { return std::tie(optimizable, second, third); }
    friend bool operator==(const NAME_FLAGS&, const NAME_FLAGS&) = default;
};
using NAME_KIND = std::variant<NAME_EMPTY, NAME_FLAGS, NODE_ID>;

struct NAME_ENTRY
{
    std::string name;
    NAME_KIND kind;
    auto tie() const { return std::tie(name, kind); }
    auto tie() { return std::tie(name, kind); }
    friend bool operator==(const NAME_ENTRY&, const NAME_ENTRY&) = default;
};

// Named entries, one root per netlist node, with the index from node id to the node's entry (not
// written to files; rebuilt with the record).
class NAME_TREE
{
public:
    using FOREST = KGL::FOREST<std::int32_t, NAME_ENTRY>;

    NAME_TREE() = default;
    explicit NAME_TREE(FOREST forest);

    const FOREST& forest() const { return m_forest; }
    // The entry that stands for the node, -1 when none.
    std::int32_t entry_of(NODE_ID node) const;
    // Whether the node's entry holds the flag alternative with its first flag set.
    bool is_optimizable(NODE_ID node) const;

private:
    FOREST m_forest;
    boost::unordered_flat_map<NODE_ID, std::int32_t, KTL::TIE_HASH> m_node_entries;
};

struct NETLIST
{
    std::vector<NODE_ID> node_list;
    std::vector<TYPE_ID> node_types; // indexed by node id
    CONNECTIVITY connectivity;
    boost::unordered_flat_map<ITERM, ITERM_FLAGS, KTL::TIE_HASH> iterm_flags;
    // Class 0 marks a terminal of a global network.
    boost::unordered_flat_map<ITERM, std::uint8_t, KTL::TIE_HASH> iterm_classes;
    ATTRIBUTES attributes;
    NAME_TREE name_tree;
    std::uint32_t trailing_id = 0;

    // The trailing id is stored as a record of one integer.
    auto tie() const
    {
        return std::tuple_cat(
            std::tie(node_list, node_types, connectivity, iterm_flags, iterm_classes, attributes, name_tree),
            std::make_tuple(std::tie(trailing_id)));
    }
    auto tie()
    {
        return std::tuple_cat(
            std::tie(node_list, node_types, connectivity, iterm_flags, iterm_classes, attributes, name_tree),
            std::make_tuple(std::tie(trailing_id)));
    }

    TYPE_ID type_of(NODE_ID node) const { return node.value < node_types.size() ? node_types[node.value] : TYPE_ID(); }
    // The driver of an input terminal; nullptr when it has none.
    const OTERM* driver_of(const ITERM& iterm) const
    {
        const auto it = connectivity.iterm_drivers.find(iterm);
        return it == connectivity.iterm_drivers.end() ? nullptr : &it->second;
    }
};

// A terminal tied to a constant signal: its second flag set and its first clear.
inline bool is_constant_signal(const ITERM_FLAGS& flags)
{
    return flags.second_flag && !flags.first_flag;
}

} // namespace FIT
