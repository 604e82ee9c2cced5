/*
 * Renders an atom netlist as line-oriented text and writes it to a file. The text is built whole
 * in memory, one block per atom: a header line, then optional parameters, inputs with their
 * drivers and optional outputs with their loads. Both ends of a connection are spelled as atom
 * path, dot, port name, so the two sections can be matched by text.
 */
#include "host/netlist/h/cut_atom_dumper.h"

#include "host/core/h/fio.h"
#include "host/core/h/host_input_error.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <sstream>

namespace
{
std::string terminal_text(const CDB_ATOM_NODE* atom, const std::string& port)
{
    return atom->get_string_hpath() + "." + port;
}

void write_atom(std::ostream& out, const CDB_ATOM_NODE& atom, bool with_parameters, bool with_fanout)
{
    // Preset to -1 so that the line prints defined numbers even if the call leaves the coordinates
    // untouched.
    float x = -1.0f;
    float y = -1.0f;
    atom.get_eplace_location(x, y);
    out << "atom " << atom.get_id() << ' ' << atom.get_string_hpath() << ' ' << atom.get_type_name() << " loc "
        << atom.get_location_index() << " xy " << x << ' ' << y << '\n';
    if (with_parameters)
        for (const auto& [id, value] : atom.get_parameters())
            out << "  param " << id << ' ' << value << '\n';
    for (const CDB_ATOM_ITERM* iterm : atom.iterms())
    {
        out << "  in " << iterm->get_wysiwyg_port_name() << " <- ";
        const CDB_ATOM_OTERM* source = iterm->get_source();
        // An unconnected input keeps its line and shows none in place of a driver.
        out << (source != nullptr ? terminal_text(source->get_my_node(), source->get_wysiwyg_port_name()) : "none");
        if (iterm->is_inverted())
            out << " inverted";
        if (iterm->get_global() != CDB_ATOM_ITERM_GLOBAL_TYPE_OFF)
            out << " global " << iterm->get_global();
        out << '\n';
    }
    if (!with_fanout)
        return;
    for (const CDB_ATOM_OTERM* oterm : atom.oterms())
    {
        // An output without loads still gets a line, which then ends at the arrow.
        out << "  out " << oterm->get_wysiwyg_port_name() << " ->";
        for (const CDB_ATOM_ITERM* load : oterm->fanout())
            out << ' ' << terminal_text(load->get_my_node(), load->get_wysiwyg_port_name());
        out << '\n';
    }
}
} // namespace

std::string CUT_ATOM_DUMPER::atom_netlist_text(const CDB_ATOM_NETLIST& netlist, bool with_parameters, bool with_fanout)
{
    std::ostringstream out;
    out << "# atom netlist " << netlist.size() << " atoms\n";
    for (const CDB_ATOM_NODE* atom : netlist.nodes())
        write_atom(out, *atom, with_parameters, with_fanout);
    return out.str();
}

bool CUT_ATOM_DUMPER::dump_atom_netlist(const FIO_PATH& path, const CDB_ATOM_NETLIST* netlist, bool with_parameters,
                                        bool with_fanout) const
{
    // The netlist is dereferenced here without a test, so it must not be null.
    return host_write_text_file_or_warn("CUT", path.str(), atom_netlist_text(*netlist, with_parameters, with_fanout),
                                        "atom netlist dump");
}
