/*
 * Renders an atom netlist as a structural Verilog module and writes it to a file. Wires for the
 * driving outputs are declared first, then each atom becomes an instance whose ports connect to
 * those wires. Declarations and connections both spell a wire through wire_name, which keeps them
 * in agreement.
 */
#include "host/netlist/h/vlgo_netlist_writer.h"

#include "host/core/h/fio.h"
#include "host/core/h/host_input_error.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <cctype>
#include <sstream>

namespace
{
bool is_plain_identifier(const std::string& name)
{
    // The cast matters: the character tests are undefined for negative char values other than EOF.
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'))
            return false;
    return true;
}

// A Verilog escaped identifier runs from the backslash to the next white space. The blank added
// here ends the name and must not be trimmed, or the following punctuation would join it.
std::string identifier(const std::string& name)
{
    return is_plain_identifier(name) ? name : "\\" + name + " ";
}

std::string wire_name(const CDB_ATOM_OTERM& oterm)
{
    return identifier(oterm.get_my_node()->get_string_hpath() + "." + oterm.get_wysiwyg_port_name());
}

// The value an input reads; empty when it reads nothing.
std::string input_value(const CDB_ATOM_ITERM& iterm)
{
    // Constants are settled before the source is looked at, and is_logical_vcc alone picks the
    // level; the tilde is used only for driven inputs.
    if (iterm.is_vcc_or_gnd())
        return iterm.is_logical_vcc() ? "1'b1" : "1'b0";
    const CDB_ATOM_OTERM* source = iterm.get_source();
    if (source == nullptr)
        return "";
    return (iterm.is_inverted() ? "~" : "") + wire_name(*source);
}

void write_instance(std::ostream& out, const CDB_ATOM_NODE& atom, bool with_parameters)
{
    const std::string instance = identifier(atom.get_string_hpath());
    out << "  " << atom.get_type_name() << ' ' << instance << " (";
    // Stays empty until a port has been written, so skipped ports leave no stray comma.
    const char* separator = "";
    for (const CDB_ATOM_ITERM* iterm : atom.iterms())
    {
        const std::string value = input_value(*iterm);
        if (value.empty())
            continue;
        out << separator << '.' << identifier(iterm->get_wysiwyg_port_name()) << '(' << value << ')';
        separator = ", ";
    }
    for (const CDB_ATOM_OTERM* oterm : atom.oterms())
    {
        // Outputs without loads are left unconnected, so no wire name is needed for them.
        if (!oterm->has_fanout())
            continue;
        out << separator << '.' << identifier(oterm->get_wysiwyg_port_name()) << '(' << wire_name(*oterm) << ')';
        separator = ", ";
    }
    out << ");\n";
    // The instance text is reused as built above. For an escaped name its trailing blank keeps the
    // dot and parameter number from becoming part of the name.
    if (with_parameters)
        for (const auto& [id, value] : atom.get_parameters())
            out << "  defparam " << instance << ".P" << id << " = " << value << ";\n";
}
} // namespace

std::string VLGO_NETLIST_WRITER::module_text(const CDB_ATOM_NETLIST& netlist, const std::string& module_name,
                                             bool with_parameters)
{
    std::ostringstream out;
    out << "module " << identifier(module_name) << ";\n";
    // Every output that has fanout is expected in this list, because write_instance names its wire
    // without checking for a declaration.
    for (const CDB_ATOM_OTERM* oterm : netlist.driving_oterms())
        out << "  wire " << wire_name(*oterm) << ";\n";
    for (const CDB_ATOM_NODE* atom : netlist.nodes())
        write_instance(out, *atom, with_parameters);
    out << "endmodule\n";
    return out.str();
}

bool VLGO_NETLIST_WRITER::write(const CDB_ATOM_NETLIST* netlist, const char* module_name, const FIO_PATH& path,
                                bool with_parameters)
{
    return host_write_text_file_or_warn("VLGO", path.str(), module_text(*netlist, module_name, with_parameters),
                                        "Verilog netlist");
}
