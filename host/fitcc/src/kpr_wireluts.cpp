/*
 * Tells whether an atom is a wirelut of the input or output kind by comparing its "pr_wirelut"
 * metadata with a fixed word. Both public queries share one helper, so an atom can match at most
 * one of them.
 */
#include "host/fitcc/h/kpr_wireluts.h"

#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"

#include <string_view>

namespace
{
bool is_wirelut_of_kind(const CDB_ATOM_NODE* atom, const char* kind)
{
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    // These checks run before the metadata lookup; a null atom, an absent interface or a different
    // cell type simply answers false.
    if (atom == nullptr || a2c == nullptr || !atom->is_lcell_comb())
        return false;
    const KSYM value = a2c->get_atom_metadata(atom, KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "pr_wirelut"));
    // The null test must come first, because the text is read only from a value that exists.
    return !value.is_null() && std::string_view(value.cname()) == kind;
}
} // namespace

namespace KPR::WIRELUTS
{
bool is_pr_input_wirelut(const CDB_ATOM_NODE* atom)
{
    return is_wirelut_of_kind(atom, "input");
}

bool is_pr_output_wirelut(const CDB_ATOM_NODE* atom)
{
    return is_wirelut_of_kind(atom, "output");
}
} // namespace KPR::WIRELUTS
