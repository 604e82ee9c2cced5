#include "fitter/fenro/h/fenro_u2b2_ff.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/place/h/u2b2_director.h"
#include "kcore/h/ktl_int_set.h"

namespace
{
constexpr int U2B2_DEBUG_LEVEL = 2;
} // namespace

void fenro_u2b2_ff(const AMM_ATOM_ATTR_SPARSE<int>* seen)
{
    // A facade outliving its design has no chip to map.
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    if (design == nullptr)
        return;
    const bool include_ffs = FENRO_KEYS::U2B2_FF.read();
    KTL_INT_SET_T<unsigned> marked;
    // Child netlists number their atoms themselves, so one id set names the top-level atoms only.
    for (const CDB_ATOM_NODE* atom : design->get_atom_netlist()->nodes())
    {
        int value = 0;
        if ((atom->is_lcell_comb() || (include_ffs && atom->is_ff())) && seen->get(atom, value) && value != 0)
            marked.insert(atom->get_id());
    }
    if (marked.empty())
        return;
    U2B2_DIRECTOR director;
    fenro_msg_debug(U2B2_DEBUG_LEVEL, "Run full u2b2 on %lld atoms", marked.size());
    U2B2_DIRECTOR_ARGS args = U2B2_DIRECTOR_ARGS::get_default_args();
    args.m_incremental = true;
    args.set_incremental_atoms(marked);
    director.work(design->get_chip_db_entry(), args, true);
}
