/*
 * Small LUT and naming helpers for retiming, plus the bookkeeping that keeps a FENRO_RETIME object
 * in step with the netlist. While its observers are attached, atom creation and removal signals
 * adjust the flop and LUT counters, feed the flop manager and purge the cached flop terminals. The
 * floating-atom check walks the whole netlist hierarchy and reports LUTs and registers that ended
 * up without a LAB.
 */
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_safe_format.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_notifier.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"

#include <functional>

namespace
{

// The only connected input of a LUT, a data input; null otherwise.
const CDB_ATOM_ITERM* single_data_input(const CDB_ATOM_NODE* atom)
{
    if (!atom->is_lcell_comb())
        return nullptr;
    const CDB_ATOM_ITERM* single = nullptr;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        if (!iterm->is_connected())
            continue;
        if (single)
            return nullptr;
        single = iterm;
    }
    // The range check relies on the DATAA to DATAF port types being consecutive. It keeps k in
    // single_input_bits between 0 and 5, so the bit index 2^k is at most 32 and stays inside the
    // 64-bit mask.
    if (!single || single->get_port_type() < DB_IPORT_DATAA || single->get_port_type() > DB_IPORT_DATAF)
        return nullptr;
    return single;
}

// The mask bits at index 2^k and at index 0 of a single-input LUT; false for other atoms.
bool single_input_bits(const CDB_ATOM_NODE* atom, bool& bit_k, bool& bit_0)
{
    const CDB_ATOM_ITERM* input = single_data_input(atom);
    if (!input)
        return false;
    const int k = input->get_port_type() - DB_IPORT_DATAA;
    const std::uint64_t mask = atom->get_lutmask();
    // For an input on DATAC, k is 2 and the bits read are 4 and 0. A mask of 0x10 then gives bit_k
    // true and bit_0 false, which is the inverter pattern; 0x01 gives the buffer pattern.
    bit_k = ((mask >> (1U << k)) & 1U) != 0;
    bit_0 = (mask & 1U) != 0;
    return true;
}

} // namespace

// A set index bit stands for an input that is not at VCC, as in the LUT evaluators, so bit_k is
// the entry for a low input and bit_0 the entry for a high one.
bool fenro_rtm_is_inverter_lut(const CDB_ATOM_NODE* atom)
{
    bool bit_k = false;
    bool bit_0 = false;
    return single_input_bits(atom, bit_k, bit_0) && bit_k && !bit_0;
}

bool fenro_rtm_is_buffer_lut(const CDB_ATOM_NODE* atom)
{
    bool bit_k = false;
    bool bit_0 = false;
    return single_input_bits(atom, bit_k, bit_0) && !bit_k && bit_0;
}

bool is_constant_lut(const CDB_ATOM_NODE* atom, bool* all_ones)
{
    if (!atom->is_lcell_comb())
        return false;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        if (iterm->is_connected())
            return false;
    const std::uint64_t mask = atom->get_lutmask();
    // Only the full 64-bit patterns count as constant. *all_ones is written on success alone, so a
    // caller must not read it after a false result.
    if (mask != 0 && mask != ~std::uint64_t{0})
        return false;
    if (all_ones)
        *all_ones = mask != 0;
    return true;
}

std::string fenro_rtm_new_atom_name(const CDB_ATOM_NODE* from, const char* suffix)
{
    const std::string base = from->get_string_hpath() + "~" + suffix;
    const CDB_ATOM_NETLIST* netlist = from->get_parent_netlist();
    std::string name = base;
    // The plain base name is tried first, then base_1, base_2 and so on until the parent netlist
    // has no atom of that name.
    for (int n = 1; netlist->find_atom(name) != nullptr; ++n)
        name = base + "_" + std::to_string(n);
    return name;
}

bool FENRO_OTERM_LT::operator()(const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) const
{
    // Ordering by node id, usage and port index instead of by address keeps the iteration order of
    // a sorted container independent of memory layout.
    if (a->get_my_node()->get_id() != b->get_my_node()->get_id())
        return a->get_my_node()->get_id() < b->get_my_node()->get_id();
    if (a->get_any_usage_as() != b->get_any_usage_as())
        return a->get_any_usage_as() < b->get_any_usage_as();
    return a->get_port_index() < b->get_port_index();
}

void FENRO_RETIME::attach_or_detach_observers(bool attach)
{
    // Repeated calls with the same value do nothing, so an atom is not counted twice through a
    // doubled connection.
    if (m_listening == attach)
        return;
    if (attach)
    {
        CDB_ATOM_NOTIFIER& notifier = CDB_ATOM_NODE::get_notifier();
        // Both handlers capture this, so the connections must not outlive the FENRO_RETIME object.
        m_created_connection = notifier.atom_created.connect([this](CDB_ATOM_NODE* atom) {
            if (atom->is_ff())
            {
                ++flops_added;
                m_flop_mgr->AddAtom(atom);
                FENRO_RTM_FLOP_MGR::note_register_created(atom);
            }
            else if (atom->is_lcell_comb())
                ++luts_added;
        });
        m_deleted_connection = notifier.atom_removed.connect([this](CDB_ATOM_NODE* atom) { OnAtomDeleted(atom); });
    }
    else
    {
        m_created_connection.disconnect();
        m_deleted_connection.disconnect();
    }
    m_listening = attach;
}

void FENRO_RETIME::OnAtomDeleted(CDB_ATOM_NODE* atom)
{
    if (atom->is_ff())
    {
        FENRO_RTM_FLOP_MGR::forget_register(atom);
        m_flop_mgr->RemoveFlop(atom);
        // The counters hold a net change: removing a register that existed before attaching also
        // lowers flops_added, which can go below zero.
        --flops_added;
    }
    else if (atom->is_lcell_comb())
        --luts_added;
    if (m_flop_term_atoms.contains(atom))
        ForgetDeletedAtom(atom);
}

void FENRO_RETIME::ForgetDeletedAtom(const CDB_ATOM_NODE* atom)
{
    for (auto entry = m_flop_term_cache.begin(); entry != m_flop_term_cache.end();)
    {
        if (entry->first->get_my_node() == atom)
        {
            // An entry whose key terminal belongs to the dying atom goes as a whole; erase returns
            // the next iterator, hence no increment on this path.
            entry = m_flop_term_cache.erase(entry);
            continue;
        }
        // Load terminals are nulled in place, not erased, so the other positions in the list keep
        // their meaning and readers must accept null elements.
        for (CDB_ATOM_ITERM*& iterm : entry->second)
            if (iterm && iterm->get_my_node() == atom)
                iterm = nullptr;
        ++entry;
    }
}

void FENRO_RETIME::CheckFloatingAtoms() const
{
    if (m_stgy->stgy() != FENRO_STRATEGY_POST_QUENCH)
        return;
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    const FMAIN_LAB_MANAGER* labs = design->get_vpr_facade() ? design->get_lab_mgr() : nullptr;
    // A std::function is used because the walk calls itself for the child netlist of a blackbox.
    const std::function<void(const CDB_ATOM_NETLIST*)> walk = [&](const CDB_ATOM_NETLIST* netlist) {
        for (const CDB_ATOM_NODE* atom : netlist->nodes())
        {
            if (atom->is_blackbox() && atom->get_child_netlist())
                walk(atom->get_child_netlist());
            if (!atom->is_lcell_comb() && !(atom->is_ff() && design->is_alm_ff(atom)))
                continue;
            if (design->single_oterm(atom) == nullptr)
                continue;
            // Without a LAB manager each atom that passes the filters above is reported as
            // floating.
            if (!labs || labs->get_lab_of_atom(atom, nullptr, nullptr) == -1)
                FENRO_INTERNAL_ERROR(FENRO::safe_sprintf("Atom: '%s' is floating.", get_atom_hpath(atom)).c_str());
        }
    };
    walk(design->get_atom_netlist());
}
