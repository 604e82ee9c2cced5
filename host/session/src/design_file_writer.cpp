/*
 * Serialises a whole design as text, one record per line, each line opening with a keyword and
 * naming atoms by hierarchical path. Atoms and their own details come first, then clocks, nets,
 * input states, options, regions, constraints and the other lists, with routes last, so a record
 * follows the atom lines it refers to. The kind text of an atom already carries some of its
 * parameters, and the set of implied ids passed between the two steps keeps those from being
 * written twice. The design and the device are only read.
 */
#include "host/session/h/design_file_writer.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"

#include <cstdio>
#include <set>
#include <sstream>

namespace
{
// The digit count is a minimum width, so a wider value is printed in full rather than cut: 0x1f
// with 8 digits gives 0x0000001f. The buffer must hold the prefix, the digits and the terminator,
// which is 19 characters for a full 64-bit value.
std::string hex(std::uint64_t value, int digits)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string terminal_name(const CDB_ATOM_NODE* atom, const std::string& port)
{
    return atom->get_string_hpath() + "." + port;
}

// Kind and options of an atom, and the parameter ids they stand for.
std::string atom_kind(const CDB_ATOM_NODE& atom, std::set<int>& implied_parameters)
{
    long long value = 0;
    // The id is recorded even when the atom lacks the parameter, and a missing one reads as 0. A
    // zero therefore leaves no trace in the text: neither an option word nor a param line.
    const auto parameter = [&](int id) {
        implied_parameters.insert(id);
        return atom.get_parameter(id, value) ? value : 0;
    };
    switch (atom.get_basic_type())
    {
    case CDB_ATOM_LCELL_COMB: {
        std::string text = "lut " + hex(atom.get_lutmask(), 16);
        if (atom.test_bit(CDB_ATOM_BITS_EXTENDED_LUT))
            text += " ext";
        if (parameter(43) != 0)
            text += " arith";
        return text;
    }
    case CDB_ATOM_FF: {
        std::string text = "ff";
        // A nonzero parameter 240 gives x whatever the power-up level. When the level is DONT_CARE
        // the test stops early, so 240 is not marked as implied and still gets a param line if the
        // atom has it.
        if (atom.get_power_up() == CDB_POWER_UP::DONT_CARE || parameter(240) != 0)
            text += " powerup x";
        else if (atom.get_power_up() == CDB_POWER_UP::HIGH)
            text += " powerup 1";
        if (parameter(5) != 0)
            text += " bypass";
        if (atom.get_physical_implementation() == DEV_PHYS_IMPL_KELO_REGISTER)
            text += " kelo";
        return text;
    }
    case CDB_ATOM_IO_PAD: return parameter(1) != 0 ? "io out" : "io in";
    case CDB_ATOM_CLKBUF: return "clkbuf";
    case CDB_ATOM_LOGIC_MODULE: return "aic " + hex(atom.get_lutmask(), 16);
    case CDB_ATOM_MAC: return "dsp " + std::to_string(parameter(1));
    case CDB_ATOM_RAM_BLOCK: return "ram " + std::to_string(parameter(1)) + " " + std::to_string(parameter(2));
    default: return "mlab";
    }
}

// Starts with a space and ends no line, so several boxes can follow one another on the caller's
// record.
void write_box(std::ostream& out, const HOST_BOX& box)
{
    out << ' ' << box.m_xl << ' ' << box.m_yl << ' ' << box.m_xh << ' ' << box.m_yh;
}
} // namespace

// The netlist, the routing, the atom metadata and the device's place info are dereferenced
// unchecked, so all must exist, even for a design without routes.
std::string write_design_text(const HOST_DESIGN& design, const DEV_DEVICE& device)
{
    const DYGR_PLACE_INFO& place = *device.get_dygr_die_info()->get_place_info();
    const CDB_RE_ROUTING& routing = *design.m_routing;
    std::ostringstream out;
    out << "design " << design.m_name << '\n';
    for (const CDB_ATOM_NODE* atom : design.m_netlist->nodes())
    {
        // Fresh for each atom, because the implied ids depend on the atom's type.
        std::set<int> implied;
        out << "atom " << atom->get_string_hpath() << ' ' << atom_kind(*atom, implied) << '\n';
        for (const auto& [id, value] : atom->get_parameters())
            if (implied.count(id) == 0)
                out << "param " << atom->get_string_hpath() << ' ' << id << ' ' << value << '\n';
        // For a LUT cell the extended bit is already written as ext in the kind; on other atom
        // types it still gets a bit line.
        for (int bit = 0; bit < CDB_ATOM_BITS_COUNT; ++bit)
            if (atom->test_bit(bit) && !(bit == CDB_ATOM_BITS_EXTENDED_LUT && atom->is_lcell_comb()))
                out << "bit " << atom->get_string_hpath() << ' ' << bit << '\n';
        const int location = atom->get_location_index();
        // A non-negative location is a place block index and is written as coordinates. An
        // unplaced atom gets no line, and other negative values are written as raw 32-bit
        // patterns: the cast turns -16 into 0xfffffff0, where direct widening to 64 bits would
        // give sixteen digits.
        if (location >= 0)
        {
            const DYGR_PLACE_BLOCK* block = place.get_place_block(location);
            out << "place " << atom->get_string_hpath() << ' ' << block->get_x() << ' ' << block->get_y() << ' '
                << block->get_z() << '\n';
        }
        else if (location != CDB_ATOM_UNPLACED)
            out << "place " << atom->get_string_hpath() << " rgid " << hex(static_cast<std::uint32_t>(location), 8)
                << '\n';
        for (const auto& [key, value] : design.m_a2c->get_all_atom_metadata(atom))
            out << "meta " << atom->get_string_hpath() << ' ' << key << ' ' << value << '\n';
    }
    for (const HOST_CLOCK& clock : design.m_clocks)
    {
        out << "clock " << clock.m_name << " period " << clock.m_period_ps;
        if (clock.m_pin != nullptr)
            out << " pin " << clock.m_pin->get_string_hpath();
        out << '\n';
    }
    for (const CDB_ATOM_OTERM* oterm : design.m_netlist->driving_oterms())
    {
        out << "net " << terminal_name(oterm->get_my_node(), oterm->get_wysiwyg_port_name()) << " ->";
        for (const CDB_ATOM_ITERM* iterm : oterm->fanout())
            out << ' ' << terminal_name(iterm->get_my_node(), iterm->get_wysiwyg_port_name());
        out << '\n';
    }
    for (const CDB_ATOM_NODE* atom : design.m_netlist->nodes())
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        {
            const std::string name = terminal_name(atom, iterm->get_wysiwyg_port_name());
            if (iterm->is_inverted())
                out << "invert " << name << '\n';
            // A constant input that also has a connection gets no tie line.
            if (iterm->is_vcc_or_gnd() && !iterm->is_connected())
                out << "tie " << name << (iterm->is_vcc() ? " vcc" : " gnd") << '\n';
            if (iterm->get_global() != CDB_ATOM_ITERM_GLOBAL_TYPE_OFF)
                out << "global " << name << ' ' << iterm->get_global() << '\n';
        }
    for (const HOST_OPTION& option : design.m_options)
    {
        out << "option " << option.m_instance << ' ' << option.m_id << ' ' << option.m_value;
        for (const auto& [index, text] : option.m_info_arguments)
            out << ' ' << index << '=' << text;
        out << '\n';
    }
    for (const HOST_REGION& region : design.m_regions)
    {
        out << "region " << region.m_name << (region.m_floating ? " floating" : "");
        for (const HOST_BOX& box : region.m_boxes)
            write_box(out, box);
        out << '\n';
    }
    for (const HOST_LOCATION_CONSTRAINT& constraint : design.m_constraints)
    {
        out << "constraint " << constraint.m_atom->get_string_hpath();
        // An empty region name means the constraint carries its own box; otherwise only the name
        // is written, referring to a region line above.
        if (constraint.m_region.empty())
        {
            out << " box";
            write_box(out, constraint.m_box);
        }
        else
            out << " region " << constraint.m_region;
        out << '\n';
    }
    for (const HOST_PARTITION& partition : design.m_partitions)
        out << "partition " << partition.m_name << ' ' << partition.m_prefix
            << (partition.m_partial_reconfiguration ? " pr" : "") << '\n';
    for (const HOST_FIXED_ATOM& fixed : design.m_fixed_atoms)
        out << "fixed " << fixed.m_atom->get_string_hpath()
            << (fixed.m_kind == HOST_FIXED_KIND::LAB ? " lab" : " placer") << '\n';
    for (const HOST_DRC_FLAGS& drc : design.m_drc_flags)
    {
        out << "drc " << terminal_name(drc.m_oterm->get_my_node(), drc.m_oterm->get_wysiwyg_port_name());
        // Flags are listed as the indices of their set bits, lowest first: 0x5 becomes 0 2.
        for (int bit = 0; bit < 64; ++bit)
            if ((drc.m_flags >> bit) & 1U)
                out << ' ' << bit;
        out << '\n';
    }
    for (const CDB_ATOM_OTERM* oterm : design.m_netlist->driving_oterms())
        for (const CDB_ATOM_ITERM* iterm : oterm->fanout())
        {
            int re = routing.get_valid_sink_re(iterm);
            // A sink without a routing element is unrouted and gets no line.
            if (re == -1)
                continue;
            std::vector<std::uint32_t> path;
            // The climb starts at the sink's parent, so the sink element itself is left out, and
            // it ends at the first element that is not a routing one.
            for (re = routing.get_parent_re(re); re != -1 && routing.is_routing_re(re); re = routing.get_parent_re(re))
                path.push_back(routing.get_node_id(re));
            out << "route " << terminal_name(iterm->get_my_node(), iterm->get_wysiwyg_port_name());
            // The path was gathered from sink to source, so it is reversed here: ids climbed as 7,
            // 5, 3 come out as 0x80000003 0x80000005 0x80000007. Each sink lists its full path, so
            // branches of one net repeat their shared trunk.
            for (auto it = path.rbegin(); it != path.rend(); ++it)
                out << ' ' << hex(*it | 0x80000000u, 8);
            out << '\n';
        }
    return out.str();
}
