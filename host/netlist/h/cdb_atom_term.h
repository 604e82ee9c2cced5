#pragma once
// Input and output terminals of an atom.

#include "host/netlist/h/cdb_atom_types.h"

#include <cstdint>
#include <string>
#include <vector>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class HDB_INSTANCE_NAME;

class CDB_ATOM_ITERM
{
public:
    // A placeholder terminal carries this flag and has no driver.
    static constexpr std::uint32_t PLACEHOLDER_FLAG = 0x40;

    CDB_ATOM_ITERM(CDB_ATOM_NODE* node, int port_type, int port_index, std::uint32_t id)
        : m_node(node), m_port_type(port_type), m_port_index(port_index), m_id(id)
    {
    }

    std::uint32_t get_id() const { return m_id; }
    CDB_ATOM_NODE* get_my_node() const { return m_node; }
    int get_port_type() const { return m_port_type; }
    int get_port_index() const { return m_port_index; }
    int get_literal_index() const { return m_port_index; }
    bool is_used_as(int port_type) const { return m_port_type == port_type; }
    int get_usage_type() const { return m_port_type; }
    // Port name as the design file writes it: "DATAA", or "DATAA[2]" for a literal index above 0.
    std::string get_wysiwyg_port_name() const;

    // The flat netlist has one level, so every traversal reaches the same leaf driver.
    CDB_ATOM_OTERM* get_source(CDB_TRAVERSE traverse = CDB_TRAVERSE::LOCAL) const;
    bool is_connected(bool /*traverse*/ = false) const { return m_source != nullptr; }

    int get_global() const { return m_global; }
    // Stores the kind in a 5-bit signed field, as the host does.
    void set_global(int kind);
    bool is_global() const;

    bool is_inverted() const { return m_inverted; }
    // Toggles the inversion and returns the new value.
    bool invert();

    bool is_vcc() const { return m_constant == CONSTANT::VCC; }
    bool is_gnd() const { return m_constant == CONSTANT::GND; }
    bool is_vcc_or_gnd() const { return m_constant != CONSTANT::NONE; }
    // Logical value after the terminal's inversion.
    bool is_logical_vcc() const { return is_vcc() != m_inverted && is_vcc_or_gnd(); }
    bool is_logical_gnd() const { return is_gnd() != m_inverted && is_vcc_or_gnd(); }
    void tie_to_vcc() { m_constant = CONSTANT::VCC; }
    void tie_to_gnd() { m_constant = CONSTANT::GND; }
    void untie() { m_constant = CONSTANT::NONE; }

    std::uint32_t get_flags() const { return m_flags; }
    void set_flags(std::uint32_t flags) { m_flags = flags; }
    bool is_placeholder() const { return (m_flags & PLACEHOLDER_FLAG) != 0 && m_source == nullptr; }

    // Next input terminal on the same driver's fanout list, null after the last.
    CDB_ATOM_ITERM* get_next_fanout(CDB_TRAVERSE traverse = CDB_TRAVERSE::RAW) const;

    // Walks pass over marked terminals unless asked to include them.
    bool is_skip_marked() const { return m_skip_marked; }
    void set_skip_mark(bool marked) { m_skip_marked = marked; }

    // At a hierarchy port: the output inside the child netlist that carries this terminal's signal on.
    const CDB_ATOM_OTERM* get_hier_equivalent_oterm() const { return m_hier_equivalent; }
    void set_hier_equivalent_oterm(const CDB_ATOM_OTERM* inner) { m_hier_equivalent = inner; }

private:
    friend class CDB_ATOM_NETLIST;
    enum class CONSTANT : std::uint8_t
    {
        NONE,
        GND,
        VCC
    };

    CDB_ATOM_NODE* m_node;
    int m_port_type;
    int m_port_index;
    std::uint32_t m_id;
    CDB_ATOM_OTERM* m_source = nullptr;
    int m_global = CDB_ATOM_ITERM_GLOBAL_TYPE_OFF;
    bool m_inverted = false;
    CONSTANT m_constant = CONSTANT::NONE;
    std::uint32_t m_flags = 0;
    bool m_skip_marked = false;
    const CDB_ATOM_OTERM* m_hier_equivalent = nullptr;
};

class CDB_ATOM_OTERM
{
public:
    CDB_ATOM_OTERM(CDB_ATOM_NODE* node, int port_type, int port_index, std::uint32_t id)
        : m_node(node), m_port_type(port_type), m_port_index(port_index), m_id(id)
    {
    }

    std::uint32_t get_id() const { return m_id; }
    CDB_ATOM_NODE* get_my_node() const { return m_node; }
    int get_port_type() const { return m_port_type; }
    int get_port_index() const { return m_port_index; }
    int get_literal_index() const { return m_port_index; }
    bool is_used_as(int port_type) const { return m_port_type == port_type; }
    // The one usage of the output: its port type.
    int get_any_usage_as() const { return m_port_type; }
    std::string get_wysiwyg_port_name() const;
    // The instance name of an output terminal is its atom's.
    const HDB_INSTANCE_NAME* get_instance_name() const;

    // Input terminals driven by this output, in connection order.
    const std::vector<CDB_ATOM_ITERM*>& fanout(CDB_TRAVERSE /*traverse*/ = CDB_TRAVERSE::LOCAL) const
    {
        return m_fanout;
    }
    bool has_fanout(bool /*traverse*/ = false) const { return !m_fanout.empty(); }
    int get_number_of_fanout() const { return static_cast<int>(m_fanout.size()); }
    // Number of distinct atoms driven.
    int get_number_of_fanout_nodes() const;
    CDB_ATOM_ITERM* get_first_fanout(CDB_TRAVERSE /*traverse*/ = CDB_TRAVERSE::LOCAL) const
    {
        return m_fanout.empty() ? nullptr : m_fanout.front();
    }

private:
    friend class CDB_ATOM_NETLIST;
    friend class CDB_ATOM_ITERM;

    CDB_ATOM_NODE* m_node;
    int m_port_type;
    int m_port_index;
    std::uint32_t m_id;
    std::vector<CDB_ATOM_ITERM*> m_fanout;
};
