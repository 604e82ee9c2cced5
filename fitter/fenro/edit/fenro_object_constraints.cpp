/*
 * Takes constraints off netlist objects and reports each one taken. Removing an atom's constraints
 * goes through the store of its parent netlist: first the node itself, then every input and output
 * terminal, since each of these can be a constraint target of its own.
 */
#include "fitter/fenro/h/fenro_object_constraints.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <vector>

bool delete_object_constraints(CDB_CONSTRAINTS_MGR& store, const CDB_CONSTRAINT_TARGET& object, int report_argument)
{
    // Each removal changes the object's index entry: walk a copy.
    std::vector<CDB_CONSTRAINT_KEY> keys;
    for (const CDB_CONSTRAINT_REF& ref : store.constraints_of(object))
        keys.push_back(ref.key);
    for (const CDB_CONSTRAINT_KEY& key : keys)
    {
        store.remove_target(key, object);
        // The constraint is looked up after the target has gone, so the key must still resolve at
        // this point; at() throws if it does not.
        const CDB_CONSTRAINT& constraint = store.constraints().at(key.first).at(static_cast<std::size_t>(key.second));
        CONSTRAINTS_REPORT_INTERFACE::report_constraint_deleted(constraint, object, report_argument);
    }
    // False means that no constraint named the object, so nothing was removed or reported.
    return !keys.empty();
}

void remove_atom_constraints(const CDB_ATOM_NODE* atom)
{
    if (atom == nullptr)
        FENRO_INTERNAL_ERROR("node");
    CDB_CONSTRAINTS_MGR& store = CDB_CONSTRAINTS_MGR::get(atom->get_parent_netlist());
    constexpr int REPORT_ARGUMENT = 0;
    delete_object_constraints(store, atom, REPORT_ARGUMENT);
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        delete_object_constraints(store, iterm, REPORT_ARGUMENT);
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        delete_object_constraints(store, oterm, REPORT_ARGUMENT);
}
