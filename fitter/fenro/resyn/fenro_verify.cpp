#include "fitter/fenro/h/fenro_verify.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_vars.h"
#include "host/bdd/h/bdd_qbdd.h"
#include "host/netlist/h/cdb_atom_node.h"

#include <memory>

namespace
{

// The check's own manager: room for the variables of both cones.
constexpr int VERIFY_NUM_VARS = 100;
constexpr int VERIFY_NODE_COUNT = 50000;
constexpr int VERIFY_CACHE_SIZE = 1000;

// The first variable driven by an output of `lut`; null when the cone reads none of them.
const FENRO_RESYN_VAR* output_var(const FENRO_VARS& table, const CDB_ATOM_NODE* lut)
{
    for (int id = 0; id < table.num_vars(); ++id)
    {
        const FENRO_RESYN_VAR* var = table.var(id);
        if (var->oterm != nullptr && var->oterm->get_my_node() == lut)
            return var;
    }
    return nullptr;
}

// Replaces the variable of `lut`'s output by its function. A LUT whose output the function does not read
// (yet) leaves it unchanged: substituting it would change nothing.
void compose_lut(FENRO_VARS& table, BDD_QBDD& function, const CDB_ATOM_NODE* lut)
{
    const BDD_QBDD lut_function = table.get_node_bdd(lut);
    if (const FENRO_RESYN_VAR* var = output_var(table, lut))
        function = table.mgr()->compose(function, lut_function, var->id);
}

// Clears the record's fields however the check ends.
struct VERIFIER_FIELDS_RESET
{
    FENRO_VERIFIER& verifier;
    ~VERIFIER_FIELDS_RESET()
    {
        verifier.table = nullptr;
        verifier.manager = nullptr;
    }
};

} // namespace

bool fenro_verify_lut_equivalence(FENRO_VERIFIER& verifier, const std::vector<CDB_ATOM_NODE*>& old_luts,
                                  const std::vector<CDB_ATOM_NODE*>& new_luts)
{
    if (old_luts.empty() || new_luts.empty())
        return false;
    bool equal = false;
    {
        VERIFIER_FIELDS_RESET reset{verifier};
        auto manager =
            std::make_unique<BDD_QBDD_MGR>(VERIFY_NUM_VARS, VERIFY_NODE_COUNT, VERIFY_CACHE_SIZE, false, false);
        manager->disable_reorder();
        // One table for both sides: a terminal both cones read is one variable.
        auto table = std::make_unique<FENRO_VARS>(nullptr, manager.get(), 0, 0);
        verifier.manager = manager.get();
        verifier.table = table.get();
        const bool verbose = verifier.verbosity != 0;

        if (verbose)
            table->print_node(old_luts.front(), "ROOT NODE");
        BDD_QBDD old_function = table->get_node_bdd(old_luts.front());
        for (std::size_t i = 1; i < old_luts.size(); ++i)
        {
            if (verbose)
                table->print_node(old_luts[i], "EXPAND NODE");
            compose_lut(*table, old_function, old_luts[i]);
        }

        if (verbose)
            table->print_node(new_luts.back(), "NEW LUT");
        BDD_QBDD new_function = table->get_node_bdd(new_luts.back());
        // A later new LUT may read earlier ones, never the reverse.
        for (std::size_t i = new_luts.size() - 1; i-- > 0;)
        {
            if (verbose)
                table->print_node(new_luts[i], "NEW LUT");
            compose_lut(*table, new_function, new_luts[i]);
        }

        equal = new_function == old_function;
        if (!equal)
        {
            fenro_debug_printf("Verification FAILED");
            fenro_debug_printf("fn1 support:");
            table->print_support(old_function);
            fenro_debug_printf("fn2 support:");
            table->print_support(new_function);
        }
        else if (verbose)
        {
            fenro_debug_printf("Verification SUCCEEDED");
            table->print_support(old_function);
        }
    }
    if (!equal)
        FENRO_INTERNAL_ERROR("ret");
    return equal;
}
