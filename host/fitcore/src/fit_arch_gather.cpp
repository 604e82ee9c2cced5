/*
 * Builds the fitter's architecture record from the host's atom type and port type numbers.
 * gather_arch fills the three name tables first, then sizes the per-type vectors from the type
 * table, so a type number indexes them directly. Categories are written after that, because the
 * category vector must already have its full length.
 */
#include "host/fitcore/h/fit_ki.h"

#include <string>

#include "host/netlist/h/cdb_atom_types.h"
#include "host/netlist/h/db_port_types.h"

namespace FIT::KI
{

namespace
{

// Highest basic-type and port-type numbers with a name of their own; ids above them stay valid, they
// only have no name in the tables.
constexpr int LAST_TYPE = CDB_ATOM_RAM_BLOCK;
constexpr int LAST_INPUT_PORT = DB_IPORT_SHARE_IN;
constexpr int LAST_OUTPUT_PORT = DB_OPORT_SHARE_OUT;

template <typename NAME_OF>
std::vector<std::string> names_up_to(int last, NAME_OF name_of)
{
    // A name's position equals its id, and last itself is included: last = 3 gives four names, for
    // ids 0 to 3.
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(last) + 1);
    for (int id = 0; id <= last; ++id)
        names.emplace_back(name_of(id));
    return names;
}

} // namespace

ARCH gather_arch(DEV_FAMILY_ENUM family)
{
    ARCH arch;
    arch.arch_code = static_cast<std::uint8_t>(family);
    arch.type_names = NAME_TABLE<TYPE_ID>(names_up_to(LAST_TYPE, [](int type) {
        const std::string name = cdb_atom_basic_type_name(static_cast<CDB_ATOM_BASIC_TYPE>(type));
        // An unnamed number inside the range gets a name built from it, so type 7 would become
        // TYPE7.
        return name == "UNKNOWN" ? "TYPE" + std::to_string(type) : name;
    }));
    arch.iport_names = NAME_TABLE<IPORT_ID>(names_up_to(LAST_INPUT_PORT, db_input_port_type_name));
    arch.oport_names = NAME_TABLE<OPORT_ID>(names_up_to(LAST_OUTPUT_PORT, db_output_port_type_name));
    const std::size_t type_count = arch.type_names.size();
    arch.type_parameters.resize(type_count);
    arch.type_oports.resize(type_count);
    arch.type_iports.resize(type_count);

    // Every type starts as OTHER; only the two set below become register and LUT.
    arch.lookup.type_categories.assign(type_count, TYPE_CATEGORY_OTHER);
    arch.lookup.type_categories[CDB_ATOM_FF] = TYPE_CATEGORY_REGISTER;
    arch.lookup.type_categories[CDB_ATOM_LCELL_COMB] = TYPE_CATEGORY_LUT;
    arch.lookup.special_type_ids[0] = TYPE_ID(CDB_ATOM_FF);
    arch.lookup.special_type_ids[1] = TYPE_ID(CDB_ATOM_LCELL_COMB);
    arch.lookup.special_iport_ids[SPECIAL_IPORT_REGISTER_DATA] = IPORT_ID(DB_IPORT_DATA_IN);
    arch.lookup.special_oport_ids[0] = OPORT_ID(DB_OPORT_Q);
    arch.lookup.special_oport_ids[1] = OPORT_ID(DB_OPORT_COMB_OUT);
    return arch;
}

} // namespace FIT::KI
