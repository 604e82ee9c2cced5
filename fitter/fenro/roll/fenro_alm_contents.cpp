// The fragment of an atom and the contents of its ALM, read from the placement and the routing records.

#include "fitter/fenro/h/fenro_alm_contents.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/place_db.h"

#include <algorithm>
#include <stdexcept>

namespace
{
// The top bit of a location index marks a place in the routing: 0x80000005 has it, 5 does not.
constexpr unsigned ROUTING_LOCATION_BIT = 0x80000000u;

bool is_kelo_register(const CDB_ATOM_NODE* atom)
{
    return FENRO_DESIGN::Get()->is_kelo_reg(atom);
}

const std::map<int, LAB::LAB_SUBLOCATION_INFO>* sublocation_table()
{
    const FENRO_AMU* amu = FENRO_AMU::Get();
    const VCM* vcm = amu != nullptr ? amu->get_vcm() : nullptr;
    return vcm != nullptr ? &vcm->get_lab_sublocation_info() : nullptr;
}

bool has_entry_for(const FENRO_ALM_ENTRIES& entries, const CDB_ATOM_NODE* atom)
{
    return std::any_of(entries.begin(), entries.end(),
                       [atom](const FENRO_ALM_ATOM_ENTRY& entry) { return entry.atom == atom; });
}

void print_entries(const FENRO_ALM_ENTRIES& entries, const char* kind)
{
    for (const FENRO_ALM_ATOM_ENTRY& entry : entries)
        fenro_msg_debug(FENRO_DEBUG_LEVEL, "In FENRO_PR_ALM_ROT_SOLN::ALM_FRAGMENT::print() %s %s", kind,
                        entry.atom->get_string_hpath().c_str());
}
} // namespace

// The unplaced value is excluded first, so its own bits cannot be mistaken for the routing mark.
bool fenro_atom_in_routing(const CDB_ATOM_NODE* atom)
{
    const int location = atom->get_location_index();
    return location != CDB_ATOM_UNPLACED && (static_cast<unsigned>(location) & ROUTING_LOCATION_BIT) != 0;
}

bool fenro_atom_on_lab_site(const CDB_ATOM_NODE* atom)
{
    return atom->get_location_index() != CDB_ATOM_UNPLACED && !fenro_atom_in_routing(atom);
}

// Without a chip database entry or routing records, every terminal counts as unrouted.
bool fenro_iterm_unrouted(const CDB_ATOM_ITERM* iterm)
{
    const CDB_CHIP_DB_ENTRY* entry = FENRO_DESIGN::Get()->get_chip_db_entry();
    const CDB_RE_ROUTING* routing = entry != nullptr ? entry->get_routing() : nullptr;
    return routing == nullptr || routing->get_sink_re(iterm) == -1;
}

// Goes from the location index to the placement block and from the block's z to the sublocation
// table. A false return leaves the output argument untouched.
bool fenro_find_alm_sublocation(const CDB_ATOM_NODE* atom, LAB::LAB_SUBLOCATION_INFO& out)
{
    const std::map<int, LAB::LAB_SUBLOCATION_INFO>* table = sublocation_table();
    const DYGR_PLACE_INFO* place = FENRO_DESIGN::Get()->get_place_info();
    if (table == nullptr || place == nullptr || !fenro_atom_on_lab_site(atom))
        return false;
    const DYGR_PLACE_BLOCK* block = place->get_place_block(atom->get_location_index());
    if (block == nullptr)
        return false;
    const auto it = table->find(block->get_z());
    if (it == table->end())
        return false;
    out = it->second;
    return true;
}

// For callers that require a placed atom: where the lookup above returns false, this throws. The
// fragment uses the quiet form and the ALM contents use this one.
LAB::LAB_SUBLOCATION_INFO fenro_alm_sublocation(const CDB_ATOM_NODE* atom)
{
    LAB::LAB_SUBLOCATION_INFO info;
    if (!fenro_find_alm_sublocation(atom, info))
        throw std::out_of_range("invalid map<K, T> key");
    return info;
}

// Grows a group of directly connected atoms in two directions: add_atom pulls in the drivers of a
// register, and the loop here pulls in registers that members feed. If a LUT feeds register A and
// A feeds register B, starting from the LUT gives all three.
FENRO_ALM_FRAGMENT::FENRO_ALM_FRAGMENT(CDB_ATOM_NODE* atom, const PLACE_DB* place_db)
{
    const std::vector<CDB_ATOM_NODE*> ale_atoms = place_db->get_ale_atoms_of(atom);
    add_atom(atom);
    // Registers of the ALM fed without routing by a member (or a kelo register) join until none does.
    for (bool added = true; added;)
    {
        // Another round is needed because a register added late in the list can feed one that was
        // already passed over.
        added = false;
        for (CDB_ATOM_NODE* other : ale_atoms)
        {
            if (other == atom || !other->is_ff() || contains(other))
                continue;
            const CDB_ATOM_ITERM* data = other->get_input_term_by_type(DB_IPORT_DATA_IN);
            const CDB_ATOM_OTERM* source = data != nullptr ? data->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
            if (source == nullptr || !fenro_iterm_unrouted(data))
                continue;
            const CDB_ATOM_NODE* source_atom = source->get_my_node();
            if (!is_kelo_register(source_atom) &&
                std::find(ale_atoms.begin(), ale_atoms.end(), source_atom) == ale_atoms.end())
                continue;
            if (contains(source_atom))
            {
                add_atom(other);
                added = true;
            }
        }
    }
}

// An atom without a sublocation is left out silently. Recursion goes on through registers only; a
// LUT or kelo register joins without its own drivers being followed.
void FENRO_ALM_FRAGMENT::add_atom(CDB_ATOM_NODE* atom)
{
    FENRO_ALM_ATOM_ENTRY entry{atom, {}};
    if (!fenro_find_alm_sublocation(atom, entry.info))
        return;
    if (is_kelo_register(atom))
    {
        m_kelos.push_back(entry);
        return;
    }
    if (!atom->is_ff())
    {
        m_luts.push_back(entry);
        return;
    }
    // The register is entered before its inputs are followed, so a loop of registers finds it
    // already present and stops.
    m_ffs.push_back(entry);
    for (const CDB_ATOM_ITERM* input : atom->iterms())
    {
        const CDB_ATOM_OTERM* source = input->get_source(CDB_TRAVERSE::LOCAL);
        if (source != nullptr && fenro_iterm_unrouted(input) && !contains(source->get_my_node()))
            add_atom(source->get_my_node());
    }
}

// The choice of list must follow the same order as add_atom, kelo test first, or a member would be
// looked up in the wrong list.
bool FENRO_ALM_FRAGMENT::contains(const CDB_ATOM_NODE* atom) const
{
    if (is_kelo_register(atom))
        return has_entry_for(m_kelos, atom);
    return has_entry_for(atom->is_ff() ? m_ffs : m_luts, atom);
}

void FENRO_ALM_FRAGMENT::print() const
{
    print_entries(m_luts, "lut");
    print_entries(m_ffs, "ff");
    print_entries(m_kelos, "kelo");
}

// Unlike the fragment, this takes in all atoms of the ALM, connected or not, then looks for kelo
// registers behind two inputs of each register.
FENRO_ALM_CONTENTS::FENRO_ALM_CONTENTS(const CDB_ATOM_NODE* atom, const PLACE_DB* place_db)
    : m_ale_atoms(place_db->get_ale_atoms_of(atom))
{
    for (CDB_ATOM_NODE* member : m_ale_atoms)
    {
        // This throws if a member has no sublocation, so the whole ALM must be placed.
        const FENRO_ALM_ATOM_ENTRY entry{member, fenro_alm_sublocation(member)};
        if (!member->is_ff())
        {
            m_luts.push_back(entry);
            continue;
        }
        m_ffs.push_back(entry);
        for (const int port : {static_cast<int>(DB_IPORT_SCLR), static_cast<int>(DB_IPORT_REGISTER_INPUT)})
        {
            const CDB_ATOM_ITERM* input = member->get_input_term_by_type(port);
            if (input == nullptr || !input->is_connected() || input->is_placeholder() || !fenro_iterm_unrouted(input))
                continue;
            const CDB_ATOM_OTERM* source = input->get_source(CDB_TRAVERSE::FLATTEN);
            CDB_ATOM_NODE* kelo = source != nullptr ? source->get_my_node() : nullptr;
            // One kelo register can feed both inputs or several registers, and is entered once.
            // The site test comes before the sublocation lookup, which would throw for a kelo
            // register held in the routing.
            if (kelo != nullptr && is_kelo_register(kelo) && !has_entry_for(m_kelos, kelo) &&
                fenro_atom_on_lab_site(kelo))
                m_kelos.push_back({kelo, fenro_alm_sublocation(kelo)});
        }
    }
}

// Prefers the first register over the first LUT and returns null when there is neither; kelo
// registers are not considered. The pointer refers into this object and must not outlive it.
const FENRO_ALM_ATOM_ENTRY* FENRO_ALM_CONTENTS::reference() const
{
    if (!m_ffs.empty())
        return &m_ffs.front();
    return m_luts.empty() ? nullptr : &m_luts.front();
}
