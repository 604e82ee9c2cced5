// Delay-annotation edits of the atom-modification layer: re-annotating an atom's edges at the right point
// of an undo or redo, the per-input interconnect deltas, and breaking up an SLM pair of LUTs, whose
// estimates were made for the pair.

#include "fitter/fenro/h/fenro_amu.h"

#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_ctree_records.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/tdb_node.h"

#include <memory>

namespace
{
// The two LUT fragments of an ALE that an SLM pair occupies.
constexpr int SLM_FIRST_FRAGMENT = 0;
constexpr int SLM_SECOND_FRAGMENT = 3;
} // namespace

// With on_undo set, nothing is annotated now: the call only leaves a record in the change tree,
// and without tracking it has no effect. Otherwise the edges are annotated at once, and recorded
// as well if changes are tracked.
void FENRO_AMU::anno_node(CDB_ATOM_NODE* atom, bool inputs, bool outputs, bool on_undo, bool restore_skew)
{
    if (!m_in_vcm_mode && is_tracking_enabled())
        ctree()->push_change(
            std::make_unique<FENRO_CTREE_ANNO_RECORD>(atom, nullptr, inputs, outputs, on_undo, restore_skew));
    if (!on_undo)
        annotate_edges(atom, inputs, outputs, nullptr);
}

// Does nothing when there is no annotator. The last argument narrows the output edges only, not
// the input edges.
void FENRO_AMU::annotate_edges(const CDB_ATOM_NODE* atom, bool inputs, bool outputs,
                               const CDB_ATOM_OTERM* only_output) const
{
    const FENRO_ANNO* anno = m_tdb_api->get_anno();
    if (anno == nullptr)
        return;
    if (inputs)
        anno->annotate_input_edges(atom, nullptr);
    if (outputs)
        anno->annotate_output_edges(atom, only_output, nullptr);
}

// Inputs without a timing node are passed over.
void FENRO_AMU::set_anno_delta(const CDB_ATOM_ITERM* iterm, int delta_a, int delta_b)
{
    const TDB_NODE* node = m_tdb_api->get_tdb_node_from_iterm(iterm);
    if (node == nullptr)
        return;
    if (!m_in_vcm_mode && is_tracking_enabled())
    {
        const FENRO_ANNO* anno = m_tdb_api->get_anno();
        // The old delta has to be read before set_anno_delta_internal overwrites it; it counts as
        // 0 when no current annotation is in use.
        const int old_delta =
            anno != nullptr && anno->use_curr_anno() ? anno->get_node_delta(node->get_id()).max_rise : 0;
        auto record = std::make_unique<FENRO_CTREE_SET_ANNO_DELTA_RECORD>();
        record->m_tdb_node = node;
        record->m_old_delta1 = old_delta;
        record->m_old_delta2 = old_delta;
        record->m_new_delta1 = delta_a;
        record->m_new_delta2 = delta_b;
        ctree()->push_change(std::move(record));
    }
    set_anno_delta_internal(node, delta_a, delta_b);
}

// The deltas are zeroed before the input edges are annotated again, so that the new estimates do
// not include the old corrections.
void FENRO_AMU::clear_anno_deltas(CDB_ATOM_NODE* atom)
{
    fenro_debug_printf("Clear deltas and roll %d", static_cast<int>(atom->get_id()));
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        set_anno_delta(iterm, 0, 0);
    anno_node(atom, true, false, false, false);
}

// Does nothing for a LUT that is not in SLM mode or when there is no LAB manager. The two flags
// choose whose annotation is redone; the pair itself is dissolved in either case.
void FENRO_AMU::break_slm_pair(CDB_ATOM_NODE* atom, bool handle_first, bool handle_second)
{
    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FMAIN_LAB_MANAGER* labs = design->get_lab_mgr();
    if (labs == nullptr || !design->lut_is_slm(atom))
        return;
    int ale = -1;
    int frag = -1;
    const int lab = labs->get_lab_of_atom(atom, &ale, &frag);
    CDB_ATOM_NODE* partner = nullptr;
    // Any other position leaves the partner null, which ends in the internal error below.
    if (lab >= 0 && ale >= 0 && (frag == SLM_FIRST_FRAGMENT || frag == SLM_SECOND_FRAGMENT))
    {
        const int partner_frag = frag == SLM_FIRST_FRAGMENT ? SLM_SECOND_FRAGMENT : SLM_FIRST_FRAGMENT;
        // Atoms are stored ALE by ALE: with 4 fragments per ALE, ALE 2 and partner fragment 3 give
        // index 2 * 4 + 3 = 11.
        partner = labs->get_lab_atoms(lab)[static_cast<std::size_t>(ale * labs->num_frags_per_ale() + partner_frag)];
    }
    if (!(partner != nullptr && design->lut_is_slm(partner)))
        FENRO_INTERNAL_ERROR("atom2 && FENRO_DESIGN::Get()->lut_is_slm(atom2)");
    fenro_debug_printf("Break up SLM pair %d and %d", static_cast<int>(atom->get_id()),
                       static_cast<int>(partner->get_id()));
    // These undo records go in ahead of the changes below, so an undo that walks the records
    // backwards reaches them last, after the earlier state has returned.
    if (handle_first)
        anno_node(atom, true, false, true, false);
    if (handle_second)
        anno_node(partner, true, false, true, false);
    // Both halves lose their SLM data before either is annotated again, so the new estimates are
    // made for separate LUTs.
    delete_slm_data(atom);
    delete_slm_data(partner);
    if (handle_first)
        clear_anno_deltas(atom);
    if (handle_second)
        clear_anno_deltas(partner);
}
