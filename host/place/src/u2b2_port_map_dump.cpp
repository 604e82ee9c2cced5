/*
 * Writes the port map as text, one line per terminal that has ports, under a header naming the
 * mapping type. debug_dump walks the netlist's atoms, inputs before outputs, and append_ports
 * looks each terminal up through get, so injected mappings show in place of placed ones.
 */
#include "host/place/h/u2b2_port_map.h"

#include "host/core/h/host_input_error.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <cstdio>
#include <string>

namespace
{
template <class TERM>
void append_ports(std::string& text, const U2B2_PORT_MAP_DB& db, const TERM* term, int mapping_type)
{
    const std::vector<U2B2_BLOCK_PORT> ports = db.get(term, mapping_type);
    if (ports.empty())
        return;
    text += term->get_my_node()->get_string_hpath() + "." + term->get_wysiwyg_port_name();
    for (const U2B2_BLOCK_PORT& port : ports)
    {
        char gid[16];
        // Gid 26 becomes " 0x0000001a", 11 characters plus the terminator, which fits the 16-byte
        // buffer.
        std::snprintf(gid, sizeof(gid), " 0x%08x", static_cast<unsigned>(port.m_top_level_gid));
        text += gid;
    }
    text += '\n';
}
} // namespace

bool U2B2_PORT_MAP_DB::debug_dump(const char* file_name, int mapping_type, const DEV_DEVICE* /*device*/) const
{
    std::string text = "# u2b2 port map type " + std::to_string(mapping_type) + "\n";
    const FITCC_ENV* env = FITCC_ENV::get_env();
    // Without an environment or netlist the loop is skipped and the text is just the header line.
    if (const CDB_ATOM_NETLIST* netlist = env != nullptr ? env->get_atom_netlist() : nullptr)
        for (const CDB_ATOM_NODE* atom : netlist->nodes())
        {
            for (const CDB_ATOM_ITERM* iterm : atom->iterms())
                append_ports(text, *this, iterm, mapping_type);
            for (const CDB_ATOM_OTERM* oterm : atom->oterms())
                append_ports(text, *this, oterm, mapping_type);
        }
    return host_write_text_file_or_warn("U2B2", file_name, text, "port-map dump");
}
