#pragma once
// One atom of the netlist: its kind, name, placement, terminals and parameters.

#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_atom_types.h"
#include "host/netlist/h/hdb_instance_name.h"

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NOTIFIER;

class CDB_ATOM_NODE
{
public:
    CDB_ATOM_NODE(CDB_ATOM_NETLIST* netlist, std::uint32_t id, CDB_ATOM_BASIC_TYPE type, std::string hpath);
    CDB_ATOM_NODE(const CDB_ATOM_NODE&) = delete;
    CDB_ATOM_NODE& operator=(const CDB_ATOM_NODE&) = delete;

    // The process's notifier of netlist changes.
    static CDB_ATOM_NOTIFIER& get_notifier();

    std::uint32_t get_id() const { return m_id; }
    CDB_ATOM_NETLIST* get_parent_netlist() const { return m_netlist; }
    CDB_ATOM_BASIC_TYPE get_basic_type() const { return m_type; }
    // Type name as the design file writes it ("LUT", "FF", ...).
    const char* get_type_name() const;

    bool is_lcell_comb() const { return m_type == CDB_ATOM_LCELL_COMB; }
    bool is_ff() const { return m_type == CDB_ATOM_FF; }
    bool is_lutram() const { return m_type == CDB_ATOM_LUTRAM; }
    bool is_mac() const { return m_type == CDB_ATOM_MAC || m_type == CDB_ATOM_FP_MAC; }
    bool is_fp_mac() const { return m_type == CDB_ATOM_FP_MAC; }
    bool is_ram_block() const { return m_type == CDB_ATOM_RAM_BLOCK; }
    bool is_memory() const { return is_ram_block() || is_lutram(); }
    bool is_io_pad() const { return m_type == CDB_ATOM_IO_PAD; }
    bool is_port() const { return m_type == CDB_ATOM_PORT; }
    bool is_clkbuf() const { return m_type == CDB_ATOM_CLKBUF || m_type == CDB_ATOM_PLL || m_type == CDB_ATOM_CLKCTRL; }
    bool is_blackbox() const { return m_type == CDB_ATOM_BLACKBOX; }
    bool is_logic_module() const { return m_type == CDB_ATOM_LOGIC_MODULE; }
    // Atoms of a netlist that may not be edited (a locked partition) are not modifiable.
    bool is_modifiable() const;
    // Whether the inversion of the atom's input of this port type can be set: any input of a register but
    // its clock; no input of other atoms.
    bool can_set_inversion(int port_type) const;

    // Walks pass over marked atoms unless asked to include them.
    bool is_skip_marked() const { return m_skip_marked; }
    void set_skip_mark(bool marked) { m_skip_marked = marked; }

    // A blackbox's child netlist (made by CDB_ATOM_NETLIST::create_child_netlist), null for other atoms.
    CDB_ATOM_NETLIST* get_child_netlist() const { return m_child_netlist; }

    const HDB_INSTANCE_NAME* get_instance_name() const { return &m_name; }
    const std::string& get_string_hpath() const { return m_name.get_hpath_to_root(); }

    // -1 unplaced, >= 0 place-block location index, other negative values a routing gid.
    int get_location_index() const { return m_location; }
    void set_location(int location) { m_location = location; }
    // Placer coordinates; false (and -1, -1) while unset.
    bool get_eplace_location(float& x, float& y) const;
    bool get_eplace_location(int& x, int& y) const;
    void set_eplace_location(float x, float y);
    void clear_eplace_location();

    bool test_bit(int bit) const { return bit_is_legal(bit) && m_bits.test(static_cast<std::size_t>(bit)); }
    void set_bit(int bit, bool value = true);
    static bool bit_is_legal(int bit) { return bit >= 0 && bit < CDB_ATOM_BITS_COUNT; }

    // Terminals in creation order; the stand-in never leaves empty slots.
    const std::vector<CDB_ATOM_ITERM*>& iterms() const { return m_iterm_view; }
    const std::vector<CDB_ATOM_OTERM*>& oterms() const { return m_oterm_view; }
    CDB_ATOM_ITERM* get_input_term_by_type(int port_type, int index = 0) const;
    CDB_ATOM_OTERM* get_output_term_by_type(int port_type, int index = 0) const;
    // The only output terminal, or null when there are none or several.
    CDB_ATOM_OTERM* get_single_oterm(bool /*traverse*/ = false) const;
    int get_input_count() const { return static_cast<int>(m_iterms.size()); }
    // Connected inputs not tied to a constant.
    int get_number_of_non_constant_fanin() const;

    // LUT function (64-bit six-input mask).
    std::uint64_t get_lutmask() const { return m_lutmask; }
    void set_lutmask(std::uint64_t mask) { m_lutmask = mask; }

    CDB_POWER_UP get_power_up() const { return m_power_up; }
    void set_power_up(CDB_POWER_UP value) { m_power_up = value; }
    bool powers_up_high() const { return m_power_up == CDB_POWER_UP::HIGH; }

    // Physical implementation (a device element number such as a kelo register's); -1 while unset.
    int get_physical_implementation() const { return m_physical_implementation; }
    void set_physical_implementation(int implementation) { m_physical_implementation = implementation; }

    // Numeric parameters by id, in id order.
    const std::map<int, long long>& get_parameters() const { return m_parameters; }
    void set_parameter(int id, long long value) { m_parameters[id] = value; }
    void erase_parameter(int id) { m_parameters.erase(id); }
    bool get_parameter(int id, long long& value) const;

private:
    friend class CDB_ATOM_NETLIST;

    CDB_ATOM_NETLIST* m_netlist;
    std::uint32_t m_id;
    CDB_ATOM_BASIC_TYPE m_type;
    HDB_INSTANCE_NAME m_name;
    int m_location = CDB_ATOM_UNPLACED;
    float m_eplace_x = -1.0f;
    float m_eplace_y = -1.0f;
    bool m_has_eplace = false;
    std::bitset<CDB_ATOM_BITS_COUNT> m_bits;
    std::uint64_t m_lutmask = 0;
    CDB_POWER_UP m_power_up = CDB_POWER_UP::LOW;
    int m_physical_implementation = -1;
    std::map<int, long long> m_parameters;
    bool m_skip_marked = false;
    CDB_ATOM_NETLIST* m_child_netlist = nullptr;
    std::vector<std::unique_ptr<CDB_ATOM_ITERM>> m_iterms;
    std::vector<std::unique_ptr<CDB_ATOM_OTERM>> m_oterms;
    std::vector<CDB_ATOM_ITERM*> m_iterm_view;
    std::vector<CDB_ATOM_OTERM*> m_oterm_view;
};
