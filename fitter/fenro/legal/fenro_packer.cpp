// The LAB slot packer: direct packing with the present atoms kept, repacking of registers and lone
// five-input LUTs around new atoms, and the slot book of callers that assign slots themselves.

#include "fitter/fenro/h/fenro_packer.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_json_writer.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/host_input_error.h"
#include "host/fitcc/h/kpr_wireluts.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/place/h/lblk_lab.h"

#include <algorithm>
#include <array>
#include <climits>
#include <iostream>
#include <sstream>
#include <unordered_map>

namespace
{
// The slot layout is fixed: 10 ALEs of 6 slots make the 60 slots of a LAB. The constructor
// compares these numbers with the LAB manager's, because partner_lut_slot is written for this
// layout only.
constexpr int PACKER_SLOTS_PER_LAB = 60;
constexpr int PACKER_ALES_PER_LAB = 10;
constexpr int PACKER_FRAGS_PER_ALE = 6;

// Bytes 4..31 of the checker's options, as every packer call sets them.
constexpr std::array<std::uint8_t, 28> PACKER_OPTION_FLAGS = {1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0,
                                                              1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};

// Accepts LUTs that carry the created-LUT bit as well as PR input wireluts. Null gives false, so
// callers can pass empty slots straight from a LAB's slot vector.
bool packer_is_pr_lut(const CDB_ATOM_NODE* atom)
{
    return atom != nullptr && atom->is_lcell_comb() &&
           (atom->test_bit(CDB_ATOM_BITS_PR_CREATED_LUT) || KPR::WIRELUTS::is_pr_input_wirelut(atom));
}

bool packer_is_pr_input_wirelut(const CDB_ATOM_NODE* atom)
{
    return atom != nullptr && atom->is_lcell_comb() && KPR::WIRELUTS::is_pr_input_wirelut(atom);
}

// Both conditions must hold: the interface knows constraints for the atom, and the atom has a
// mapping. Without an interface instance no atom counts as constrained.
bool packer_is_a2c_constrained(const CDB_ATOM_NODE* atom)
{
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    return atom != nullptr && a2c != nullptr && a2c->atom_has_a2c_constraints(atom) && fenro_has_a2c_mapping(atom);
}

// The checker can record several reasons for one LAB, so the whole list is searched instead of its
// first entry.
bool packer_too_many_lab_lines(const LBLK_LAB& checked)
{
    const std::vector<int>& reasons = checked.get_illegality_reasons();
    return std::find(reasons.begin(), reasons.end(), LBLK_REASON_TOO_MANY_LAB_LINES) != reasons.end();
}

// The texts are padded to five characters each, which keeps the columns of the debug lines
// aligned.
const char* packer_kind_text(const CDB_ATOM_NODE* atom)
{
    return atom->is_lcell_comb() ? "(LUT)" : atom->is_ff() ? "(FF) " : "(?)  ";
}
} // namespace

// Fills the option block by byte offset: the mode in bytes 0 to 3, the flag table from byte 4 to
// 31, then the fields at 32, 34 and 38. The LAB manager adjusts the block last, so its changes
// override these defaults. Callers that need another value must set it on the returned copy.
LBLK_OPTS fenro_lblk_options(const FMAIN_LAB_MANAGER& lab_mgr)
{
    LBLK_OPTS options;
    options.set_int32(0, FENRO_LBLK_MODE_APPLY);
    std::copy(PACKER_OPTION_FLAGS.begin(), PACKER_OPTION_FLAGS.end(), options.bytes.begin() + 4);
    options.bytes[32] = 0;
    options.set_int32(34, -1);
    options.set_int16(38, -1);
    lab_mgr.adjust_lblk_opts(options);
    return options;
}

bool fenro_write_lab_json(const LBLK_LAB& checked, const std::string& path)
{
    std::ostringstream text;
    json::Writer(text).write_object(checked.toJson());
    text << '\n';
    return host_write_text_file_or_warn("FENRO", path, text.str(), "LAB JSON dump");
}

// Settings are read once here, so a later change of them does not reach an existing packer. The
// packer needs a LAB manager and stops with an internal error if there is none or if its LAB
// geometry differs from 60 slots, 10 ALEs and 6 slots per ALE.
FENRO_PACKER::FENRO_PACKER(const FENRO_DESIGN& design)
    : m_design(design), m_lab_mgr(design.get_lab_mgr()), m_max_lut_inputs(design.max_lut_inputs()),
      m_allow_carry_repack(fenro_settings().fenro_packer_allow_carry_repack),
      m_allow_slm_repack(fenro_settings().fenro_packer_allow_slm_repack),
      m_check_feasible(fenro_settings().fenro_packer_check_feasible),
      m_a2c_lab_check(fenro_settings().fenro_packer_a2c_lab_check),
      m_pr_lab_check(fenro_settings().fenro_packer_pr_lab_check), m_use_repack(fenro_settings().fenro_packer_use_repack)
{
    if (m_lab_mgr == nullptr)
        FENRO_INTERNAL_ERROR("m_lab_mgr");
    m_ales_per_lab = m_lab_mgr->num_ales_per_lab();
    m_frag_per_ale = m_lab_mgr->num_frags_per_ale();
    m_bles_per_lab = m_lab_mgr->num_bles_per_lab();
    if (m_bles_per_lab != PACKER_SLOTS_PER_LAB)
        FENRO_INTERNAL_ERROR("m_bles_per_lab == 60");
    if (m_ales_per_lab != PACKER_ALES_PER_LAB)
        FENRO_INTERNAL_ERROR("m_ales_per_lab == 10");
    if (m_frag_per_ale != PACKER_FRAGS_PER_ALE)
        FENRO_INTERNAL_ERROR("m_frag_per_ale == 6");
    // Place fixup overrides the setting: may_repack then refuses, and only direct packing remains.
    if (design.is_place_fixup())
        m_use_repack = 0;
}

// Each ALE has its LUT slots at offsets 0 and 3, and this maps one to the other: slot 12 gives 15
// and slot 15 gives 12. Register slots such as 13 have no partner and give -1.
int FENRO_PACKER::partner_lut_slot(int slot)
{
    if (slot % PACKER_FRAGS_PER_ALE == 0)
        return slot + 3;
    if (slot % PACKER_FRAGS_PER_ALE == 3)
        return slot - 3;
    return -1;
}

// Returns the LUT that drives the register's data input and nothing else. A LUT output with a
// second load gives null, so one LUT can be the dedicated LUT of at most one register;
// repack_flops depends on this when it moves such a pair.
CDB_ATOM_NODE* FENRO_PACKER::get_dedicated_lut(const CDB_ATOM_NODE* ff)
{
    if (!ff->is_ff())
        FENRO_INTERNAL_ERROR("ff->is_ff()");
    const CDB_ATOM_ITERM* data = ff->get_input_term_by_type(DB_IPORT_DATA_IN);
    const CDB_ATOM_OTERM* source = data != nullptr ? data->get_source() : nullptr;
    if (source == nullptr || source->get_number_of_fanout() > 1 || !source->get_my_node()->is_lcell_comb())
        return nullptr;
    return source->get_my_node();
}

int FENRO_PACKER::lut_input_count(const CDB_ATOM_NODE* atom) const
{
    return m_design.num_connected_lut_inputs(atom);
}

// Restores the state that expect_clean_state demands. Each packing attempt must end here, after
// its results have been copied out, or the next begin_lab or repack stops with an internal error.
void FENRO_PACKER::reset()
{
    m_slots.clear();
    m_remaining.clear();
    m_fail = false;
    m_too_many_lab_lines = false;
    m_lab_id = -1;
    m_slot = 0;
}

void FENRO_PACKER::expect_clean_state() const
{
    if (m_slot != 0)
        FENRO_INTERNAL_ERROR("m_slot == 0");
    if (m_lab_id != -1)
        FENRO_INTERNAL_ERROR("m_lab_id == -1");
    if (m_fail)
        FENRO_INTERNAL_ERROR("m_fail == false");
    if (m_too_many_lab_lines)
        FENRO_INTERNAL_ERROR("m_too_many_lab_lines == false");
    if (!m_slots.empty())
        FENRO_INTERNAL_ERROR("m_slots.empty()");
    if (!m_remaining.empty())
        FENRO_INTERNAL_ERROR("m_remaining.empty()");
}

// Steps from LUT slot to LUT slot and skips the register slots between them, since only LUTs can
// pass the test.
bool FENRO_PACKER::has_pr_atom(const std::vector<CDB_ATOM_NODE*>& atoms) const
{
    for (std::size_t slot = 0; slot < atoms.size(); slot += static_cast<std::size_t>(m_frag_per_half))
        if (packer_is_pr_lut(atoms[slot]))
            return true;
    return false;
}

bool FENRO_PACKER::has_a2c_atom(const std::vector<CDB_ATOM_NODE*>& atoms) const
{
    return std::any_of(atoms.begin(), atoms.end(), packer_is_a2c_constrained);
}

// Tries to add one or two atoms to a LAB, cheapest refusals first. With two atoms, atom2 must be
// the LUT and atom1 the register; with one, atom1 may be either. The present atoms keep their
// slots in the direct attempt, and repack moves them only if that fails and no_repack is false. On
// success slots_out receives the new slot vector; on failure it is left untouched.
bool FENRO_PACKER::pack(int lab, const std::vector<CDB_ATOM_NODE*>& lab_atoms, CDB_ATOM_NODE* atom1,
                        CDB_ATOM_NODE* atom2, std::vector<CDB_ATOM_NODE*>* slots_out, bool* too_many_lab_lines,
                        bool no_repack)
{
    if (too_many_lab_lines != nullptr)
        *too_many_lab_lines = false;
    if (m_pr_lab_check == 1 && has_pr_atom(lab_atoms))
        return false;
    if (m_a2c_lab_check == 1 && has_a2c_atom(lab_atoms))
        return false;
    if (!quick_check(lab_atoms, atom1, atom2))
        return false;
    // The packer handles only LUTs and registers, so one atom of another kind rules out the LAB.
    if (std::any_of(lab_atoms.begin(), lab_atoms.end(), [](const CDB_ATOM_NODE* atom) {
            return atom != nullptr && !atom->is_ff() && !atom->is_lcell_comb();
        }))
        return false;
    if (m_design.is_unmodifiable_lab(lab))
        return false;
    CDB_ATOM_NODE* lut = nullptr;
    CDB_ATOM_NODE* ff = nullptr;
    bool dedicated_pair = false;
    if (atom2 != nullptr)
    {
        if (!atom2->is_lcell_comb())
            FENRO_INTERNAL_ERROR("atom2->is_lcell_comb()");
        lut = atom2;
        ff = atom1;
        dedicated_pair = get_dedicated_lut(ff) == lut;
    }
    else if (atom1->is_lcell_comb())
        lut = atom1;
    else if (atom1->is_ff())
        ff = atom1;
    else
        return false;
    // The too_many_lab_lines flag reports on this direct attempt alone; repack does not get the
    // pointer and leaves the flag as it was set here.
    if (pack_direct(lab, lab_atoms, lut, ff, slots_out, dedicated_pair, too_many_lab_lines))
        return true;
    return !no_repack && repack(lab, lab_atoms, lut, ff, slots_out);
}

// The first try asks for the half ALE with register_second set and insists that the checker routes
// the LUT to the register over the dedicated connection. The second drops both demands, so a true
// result does not prove that the dedicated connection is used.
bool FENRO_PACKER::try_pack_pair(int lab, CDB_ATOM_NODE* lut, CDB_ATOM_NODE* ff)
{
    return try_pack(m_slots, lut, ff, nullptr, lab, true, true, true) ||
           try_pack(m_slots, lut, ff, nullptr, lab, true, false, false);
}

bool FENRO_PACKER::pack_direct(int lab, const std::vector<CDB_ATOM_NODE*>& lab_atoms, CDB_ATOM_NODE* lut,
                               CDB_ATOM_NODE* ff, std::vector<CDB_ATOM_NODE*>* slots_out, bool dedicated_pair,
                               bool* too_many_lab_lines)
{
    // begin_lab verifies the clean state and records the LAB; the empty slots it creates are
    // replaced at once by the LAB's own atoms.
    begin_lab(nullptr, lab);
    m_slots = lab_atoms;
    bool packed = false;
    if (!dedicated_pair)
        packed = try_pack(m_slots, lut, ff, nullptr, lab, false, false, false);
    else
    {
        if (!(lut != nullptr && ff != nullptr && lut->is_lcell_comb() && ff->is_ff()))
            FENRO_INTERNAL_ERROR("lut && ff && lut->is_lcell_comb() && ff->is_ff()");
        packed = try_pack_pair(lab, lut, ff);
    }
    // The slots and the line flag must be copied out before reset clears both.
    if (packed && slots_out != nullptr)
        *slots_out = m_slots;
    if (too_many_lab_lines != nullptr)
        *too_many_lab_lines = m_too_many_lab_lines;
    reset();
    return packed;
}

// Builds one transaction from atoms pinned to their slots and atoms the checker may place freely,
// and runs the checker on it. A failed try leaves m_slots as it was, though it may set
// m_too_many_lab_lines. A null further list means that only lut and ff are new; a list, even an
// empty one, means that the whole resulting placement is read back.
bool FENRO_PACKER::try_pack(const std::vector<CDB_ATOM_NODE*>& slots, CDB_ATOM_NODE* lut, CDB_ATOM_NODE* ff,
                            const std::vector<CDB_ATOM_NODE*>* further, int lab, bool as_half_ale, bool register_second,
                            bool dedicated)
{
    LBLK_TX_ON_ATOMS transaction;
    std::vector<CDB_ATOM_NODE*> known;
    for (int slot = 0; slot < static_cast<int>(slots.size()); ++slot)
        if (CDB_ATOM_NODE* atom = slots[static_cast<std::size_t>(slot)])
        {
            transaction.add_atom(atom, slot);
            known.push_back(atom);
        }
    if (as_half_ale)
        transaction.add_half_ale(lut, ff, register_second);
    else
        for (const CDB_ATOM_NODE* atom : {lut, ff})
            if (atom != nullptr)
                transaction.add_atom(atom);
    if (further != nullptr)
        for (CDB_ATOM_NODE* atom : *further)
            if (atom != nullptr)
            {
                transaction.add_atom(atom);
                known.push_back(atom);
            }
    LBLK_OPTS options = fenro_lblk_options(*m_lab_mgr);
    // Set after the LAB manager's adjustment, so that the adjustment cannot undo it. The shared
    // flag table has 0 at this byte, and of the packer's checks only this one forces it to 1.
    options.bytes[12] = 1;
    LBLK_LAB checked(m_ales_per_lab);
    if (!checked.apply(transaction, options))
    {
        if (packer_too_many_lab_lines(checked))
            m_too_many_lab_lines = true;
        return false;
    }
    if (dedicated)
    {
        if (lut == nullptr || ff == nullptr)
            return false;
        // This check reports under the design model's source, where callers look for it.
        if (!(ff->is_ff() && lut->is_lcell_comb()))
            ::TARVON::report_module_internal_error("flop->is_ff() && lut->is_lcell_comb()", "FENRO",
                                                   "fitter/fenro/model/fenro_design", __LINE__);
        if (!dedicated_connection_holds(checked, lut, ff))
            return false;
    }
    // Without a LAB the call only answers whether the atoms fit together, and m_slots is not
    // updated.
    if (lab == -1)
        return true;
    if (!m_lab_mgr->accept_lab(lab, checked))
        return false;
    // Pinned atoms are already in m_slots, so without a further list only the new atoms need
    // reading back. Clearing the list keeps read_placement from treating the others as moves.
    if (further == nullptr)
        known.clear();
    for (CDB_ATOM_NODE* atom : {lut, ff})
        if (atom != nullptr)
            known.push_back(atom);
    read_placement(checked, known, further != nullptr);
    return true;
}

// The first dedicated connection that ends at the register decides, and its source must be the
// given LUT. A register with no such connection in any ALE gives false.
bool FENRO_PACKER::dedicated_connection_holds(const LBLK_LAB& checked, const CDB_ATOM_NODE* lut,
                                              const CDB_ATOM_NODE* ff) const
{
    for (auto ale = checked.begin_ales(); ale != checked.end_ales(); ++ale)
        for (const CDB_ATOM_ITERM* iterm : ale->get_dedicated_connections())
            if (iterm->get_my_node() == ff)
            {
                const CDB_ATOM_OTERM* source = iterm->get_source();
                return source != nullptr && source->get_my_node() == lut;
            }
    return false;
}

// Copies the checker's slots into m_slots. The search through known turns the checker's const
// pointers back into the packer's own mutable ones, and placed atoms outside that list are
// ignored.
void FENRO_PACKER::read_placement(const LBLK_LAB& checked, const std::vector<CDB_ATOM_NODE*>& known, bool whole)
{
    // The checker hands back its placement by slot; `known` holds the atoms this packer gave it.
    const std::vector<const CDB_ATOM_NODE*>& placed = checked.get_atoms();
    std::vector<std::pair<CDB_ATOM_NODE*, int>> moves;
    for (int slot = 0; slot < static_cast<int>(placed.size()); ++slot)
    {
        const auto atom = std::find(known.begin(), known.end(), placed[static_cast<std::size_t>(slot)]);
        if (placed[static_cast<std::size_t>(slot)] != nullptr && atom != known.end())
            moves.emplace_back(*atom, slot);
    }
    // All moved atoms are cleared before any is stored. If two atoms swapped slots, storing the
    // first right away would hit the second one's old entry, and assign_slot treats an occupied
    // slot as an internal error.
    if (whole)
        for (const auto& [atom, slot] : moves)
            std::replace(m_slots.begin(), m_slots.end(), atom, static_cast<CDB_ATOM_NODE*>(nullptr));
    for (const auto& [atom, slot] : moves)
        if (whole || m_slots[static_cast<std::size_t>(slot)] != atom)
            assign_slot(atom, slot, -1);
}

// Puts an atom into a free slot. A slot past the end marks the attempt as failed through m_fail,
// which check_slots reports later, while an occupied slot is an internal error. A remaining_index
// other than -1 blanks that entry of m_remaining without erasing it, so the indexes of the other
// entries stay valid.
void FENRO_PACKER::assign_slot(CDB_ATOM_NODE* atom, int slot, int remaining_index)
{
    if (slot >= static_cast<int>(m_slots.size()))
    {
        m_fail = true;
        if (m_debug != 0)
            fenro_debug_printf("ATOM %-8d   slot: %-3d <- OVERCAPACITY", static_cast<int>(atom->get_id()), slot);
        return;
    }
    if (m_slots[static_cast<std::size_t>(slot)] != nullptr)
        FENRO_INTERNAL_ERROR("m_slots[slot] == 0");
    if (remaining_index != -1 && !m_remaining.empty())
        m_remaining[static_cast<std::size_t>(remaining_index)] = nullptr;
    m_slots[static_cast<std::size_t>(slot)] = atom;
    if (m_debug != 0)
        fenro_debug_printf("ATOM %s %-8d   slot: %-3d", packer_kind_text(atom), static_cast<int>(atom->get_id()), slot);
}

// Starts a slot book for one LAB. With null atoms it stays empty. Otherwise the atoms go to
// m_remaining to be assigned later, except for ALEs that hold an SLM atom or part of a chain when
// repacking of that kind is allowed; those are placed at once as whole ALEs.
void FENRO_PACKER::begin_lab(const std::vector<CDB_ATOM_NODE*>* atoms, int lab)
{
    expect_clean_state();
    m_slots.assign(static_cast<std::size_t>(m_bles_per_lab), nullptr);
    m_lab_id = lab;
    if (atoms == nullptr)
        return;
    if (m_allow_carry_repack == 0 && m_allow_slm_repack == 0)
    {
        std::copy_if(atoms->begin(), atoms->end(), std::back_inserter(m_remaining),
                     [](const CDB_ATOM_NODE* atom) { return atom != nullptr; });
        return;
    }
    if (static_cast<int>(atoms->size()) != m_bles_per_lab)
        FENRO_INTERNAL_ERROR("(int)atoms->size() == m_bles_per_lab");
    for (int base = 0; base < m_bles_per_lab; base += m_frag_per_ale)
    {
        const CDB_ATOM_NODE* first = (*atoms)[static_cast<std::size_t>(base)];
        const CDB_ATOM_NODE* second_lut = (*atoms)[static_cast<std::size_t>(base + m_frag_per_half)];
        // SLM is looked for in the first LUT slot only, chain membership in both LUT slots.
        const bool keep_whole =
            (m_allow_slm_repack != 0 && first != nullptr && m_lab_mgr->is_slm_atom(first)) ||
            (m_allow_carry_repack != 0 && ((first != nullptr && is_lcell_part_of_a_chain(first)) ||
                                           (second_lut != nullptr && is_lcell_part_of_a_chain(second_lut))));
        for (int frag = 0; frag < m_frag_per_ale; ++frag)
        {
            CDB_ATOM_NODE* atom = (*atoms)[static_cast<std::size_t>(base + frag)];
            if (keep_whole)
            {
                if (atom != nullptr)
                    assign_slot(atom, m_slot, -1);
                // The counter also advances over empty slots, so atoms keep their offsets within
                // the ALE, while kept ALEs close up toward slot 0. If the ALE at slots 18 to 23 is
                // the first one kept, an atom from slot 19 lands in slot 1.
                ++m_slot;
            }
            else if (atom != nullptr)
                m_remaining.push_back(atom);
        }
    }
}

// Asks the checker in check-only mode, with present atoms pinned and new ones free, before any
// slot state is touched. When the feasibility setting is 0 it returns true without asking, so true
// means only that nothing spoke against the atoms.
bool FENRO_PACKER::quick_check(const std::vector<CDB_ATOM_NODE*>& atoms, CDB_ATOM_NODE* atom1, CDB_ATOM_NODE* atom2)
{
    if (m_check_feasible == 0)
        return true;
    LBLK_TX_ON_ATOMS transaction;
    for (int slot = 0; slot < static_cast<int>(atoms.size()); ++slot)
        if (const CDB_ATOM_NODE* atom = atoms[static_cast<std::size_t>(slot)])
            transaction.add_atom(atom, slot);
    for (const CDB_ATOM_NODE* atom : {atom1, atom2})
        if (atom != nullptr)
            transaction.add_atom(atom);
    LBLK_OPTS options = fenro_lblk_options(*m_lab_mgr);
    options.set_int32(0, FENRO_LBLK_MODE_CHECK_ONLY);
    LBLK_LAB checked(m_ales_per_lab);
    return checked.check_only(transaction, options);
}

bool FENRO_PACKER::ale_has_a2c_atom(int slot) const
{
    if (m_a2c_lab_check == 1)
        return false;
    // Rounds down to the first slot of the ALE: slot 16 gives 16 / 6 * 6 = 12, and slots 12 to 17
    // are tested.
    const int base = slot / m_frag_per_ale * m_frag_per_ale;
    return std::any_of(m_slots.begin() + base, m_slots.begin() + base + m_frag_per_ale, packer_is_a2c_constrained);
}

// Checks the atoms now in m_slots at exactly those slots. An expected value of 1 or more must
// equal the number of atoms found; 0 or less turns the count test off.
bool FENRO_PACKER::check_slots(int expected)
{
    if (m_fail)
    {
        if (m_debug != 0)
            fenro_debug_printf("Legal Group: 0 : Overcapacity");
        return false;
    }
    LBLK_TX_ON_ATOMS transaction;
    int count = 0;
    for (int slot = 0; slot < static_cast<int>(m_slots.size()); ++slot)
        if (const CDB_ATOM_NODE* atom = m_slots[static_cast<std::size_t>(slot)])
        {
            transaction.add_atom(atom, slot);
            ++count;
        }
    if (expected >= 1 && expected != count)
    {
        if (m_debug != 0)
            fenro_debug_printf("Legal Group: 0 : COUNT MISMATCH");
        return false;
    }
    LBLK_LAB checked(m_ales_per_lab);
    bool legal = checked.apply(transaction, fenro_lblk_options(*m_lab_mgr));
    if (legal && m_lab_id != -1 && !m_lab_mgr->accept_lab(m_lab_id, checked))
    {
        fenro_debug_printf("REJECTED BY LCHIP!");
        legal = false;
    }
    // Setting m_fail makes the result stick: later calls return false before running the checker,
    // until reset. A caller that tries slot after slot therefore gets no further success once this
    // reason has come up.
    if (!legal && packer_too_many_lab_lines(checked))
    {
        m_fail = true;
        m_too_many_lab_lines = true;
    }
    if (m_debug != 0)
    {
        fenro_debug_printf("Legal Group: %d", legal ? 1 : 0);
        if (!legal)
        {
            std::cout << checked;
            fenro_write_lab_json(checked, "lab.json");
        }
    }
    return legal;
}

// Decides whether the LAB's atoms may be moved. Chains and SLM atoms block repacking unless their
// settings allow it, while a single unmodifiable, PR or A2C atom blocks it in any case.
bool FENRO_PACKER::may_repack(const std::vector<CDB_ATOM_NODE*>& atoms, const CDB_ATOM_NODE* lut) const
{
    const auto refuse = [this](const char* why) {
        if (m_debug != 0)
            fenro_debug_printf("%s", why);
        return false;
    };
    if (m_use_repack == 0)
        return false;
    const auto any_atom = [&atoms](auto&& test) {
        return std::any_of(atoms.begin(), atoms.end(),
                           [&](const CDB_ATOM_NODE* atom) { return atom != nullptr && test(atom); });
    };
    if (m_allow_carry_repack == 0 && any_atom(is_lcell_part_of_a_chain))
        return refuse("Has carry chain, skip");
    if (any_atom([this](const CDB_ATOM_NODE* atom) { return !m_design.is_atom_modifiable(atom, true, true, true); }))
        return refuse("Has unmoveable atom, skip");
    if (has_pr_atom(atoms))
        return refuse("Has pr created atom, skip");
    if (has_a2c_atom(atoms))
        return refuse("Has a2c constraints, skip");
    if (m_allow_slm_repack == 0)
    {
        if (static_cast<int>(atoms.size()) != m_bles_per_lab)
            FENRO_INTERNAL_ERROR("(int)atoms.size() == m_bles_per_lab");
        for (int base = 0; base < m_bles_per_lab; base += m_frag_per_ale)
            if (const CDB_ATOM_NODE* first = atoms[static_cast<std::size_t>(base)];
                first != nullptr && m_lab_mgr->is_slm_atom(first))
                return refuse("Has slm, skip");
    }
    // In the ALM families a new LUT must also have a combinational output terminal.
    if (lut != nullptr && fenro_is_alm_family(m_design.get_internal_family_enum()))
        return lut->get_output_term_by_type(DB_OPORT_COMB_OUT) != nullptr;
    return true;
}

// Rebuilds the LAB in two stages: first the LUTs, with the new one added, then the registers
// around them. Both stages work on m_slots, which reaches the caller only if both succeed.
bool FENRO_PACKER::repack(int lab, const std::vector<CDB_ATOM_NODE*>& lab_atoms, CDB_ATOM_NODE* lut, CDB_ATOM_NODE* ff,
                          std::vector<CDB_ATOM_NODE*>* slots_out)
{
    if (!may_repack(lab_atoms, lut))
        return false;
    expect_clean_state();
    m_slots.assign(static_cast<std::size_t>(m_bles_per_lab), nullptr);
    m_lab_id = lab;
    // The LUTs stay where they are; the registers are taken out.
    for (int slot = 0; slot < static_cast<int>(lab_atoms.size()); ++slot)
    {
        CDB_ATOM_NODE* atom = lab_atoms[static_cast<std::size_t>(slot)];
        // An atom listed at several slots is kept only at the first, because the transaction
        // should receive it once.
        const auto first_seen = std::find(lab_atoms.begin(), lab_atoms.end(), atom) - lab_atoms.begin();
        if (atom != nullptr && first_seen == slot && slot % m_frag_per_half == 0)
            assign_slot(atom, slot, -1);
    }
    bool repacked = true;
    // The new LUT is first tried with the other LUTs in place. make_room runs if that fails, and
    // also when only a register is being added; in that case its success is required too.
    if (lut == nullptr || !try_pack(m_slots, lut, nullptr, nullptr, lab, false, false, false))
        repacked = make_room(lab, lut);
    repacked = repacked && repack_flops(lab, lab_atoms, ff);
    if (repacked && slots_out != nullptr)
        *slots_out = m_slots;
    reset();
    return repacked;
}

// Frees a LUT slot by pairing two five-input LUTs. The candidate stays put in an ALE whose other
// LUT slot is empty or holds a LUT without inputs; a second LUT that shares sources with it is
// taken out and handed to the checker to place again. The new LUT takes the vacated slot, or the
// slot stays empty if there is none.
bool FENRO_PACKER::make_room(int lab, CDB_ATOM_NODE* lut)
{
    std::vector<int> candidates;
    for (int base = 0; base < m_bles_per_lab; base += m_frag_per_ale)
        for (const int slot : {base, base + m_frag_per_half})
        {
            const CDB_ATOM_NODE* atom = m_slots[static_cast<std::size_t>(slot)];
            const CDB_ATOM_NODE* partner = m_slots[static_cast<std::size_t>(partner_lut_slot(slot))];
            if (atom != nullptr && atom->is_lcell_comb() && lut_input_count(atom) == 5 &&
                (partner == nullptr || (partner->is_lcell_comb() && lut_input_count(partner) == 0)))
                candidates.push_back(slot);
        }
    const int new_inputs = lut != nullptr ? lut_input_count(lut) : 0;
    // The budget limits the inputs of the LUT that the new one will sit beside. A new LUT of 5
    // inputs allows a neighbour of up to 3, for 5 + 3 = 8 in the ALE; one of 4 allows 4, again 8.
    const int budget = lut == nullptr || new_inputs < 5 ? 4 : 3;
    for (const int candidate : candidates)
    {
        const int pair_slot = find_pair_slot(m_slots, m_slots[static_cast<std::size_t>(candidate)], budget, nullptr);
        if (pair_slot == -1)
            continue;
        const std::vector<CDB_ATOM_NODE*> saved = m_slots;
        std::vector<CDB_ATOM_NODE*> taken{m_slots[static_cast<std::size_t>(pair_slot)]};
        m_slots[static_cast<std::size_t>(pair_slot)] = lut;
        // A LUT of six or more inputs gets the ALE's LUT slots to itself, so the neighbour is
        // taken out as well and placed again by the checker.
        if (lut != nullptr && new_inputs >= 6)
        {
            CDB_ATOM_NODE*& partner = m_slots[static_cast<std::size_t>(partner_lut_slot(pair_slot))];
            if (partner != nullptr)
                taken.push_back(partner);
            partner = nullptr;
        }
        // The new LUT is already pinned in m_slots, so it is not passed again. The list of taken
        // atoms makes try_pack read back the whole placement.
        if (try_pack(m_slots, nullptr, nullptr, &taken, lab, false, false, false))
            return true;
        // try_pack did not change m_slots, but the edits above did, and the next candidate must
        // start from the original slots.
        m_slots = saved;
    }
    return false;
}

// Finds a five-input LUT that can share an ALE with lut_x, and whose own partner has at most
// budget inputs. The slot with the smallest partner wins, an empty partner slot counting as 0, and
// the lowest slot wins a tie. Returns -1 if lut_x does not have 4 or 5 inputs or if nothing fits.
int FENRO_PACKER::find_pair_slot(const std::vector<CDB_ATOM_NODE*>& slots, const CDB_ATOM_NODE* lut_x, int budget,
                                 const CDB_ATOM_NODE* excluded) const
{
    const int x_inputs = lut_input_count(lut_x);
    if (x_inputs != 4 && x_inputs != 5)
        return -1;
    const auto sources_of = [this](const CDB_ATOM_NODE* lut) {
        std::vector<const CDB_ATOM_OTERM*> sources;
        for (int port = DB_IPORT_DATAA; port < DB_IPORT_DATAA + m_max_lut_inputs; ++port)
            if (const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(port))
                if (const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN))
                    sources.push_back(source);
        return sources;
    };
    const std::vector<const CDB_ATOM_OTERM*> x_sources = sources_of(lut_x);
    // The required overlap keeps the pair at 8 distinct inputs: 4 + 5 - 1 = 8 and 5 + 5 - 2 = 8.
    const int needed = x_inputs == 4 ? 1 : 2;
    int best_slot = -1;
    int best_measure = INT_MAX;
    for (int slot = 0; slot < static_cast<int>(slots.size()); ++slot)
    {
        const CDB_ATOM_NODE* lut_y = slots[static_cast<std::size_t>(slot)];
        if (lut_y == nullptr || lut_y == lut_x || lut_y == excluded || !lut_y->is_lcell_comb() ||
            lut_input_count(lut_y) != 5)
            continue;
        const std::vector<const CDB_ATOM_OTERM*> y_sources = sources_of(lut_y);
        const auto shared = std::count_if(y_sources.begin(), y_sources.end(), [&](const CDB_ATOM_OTERM* source) {
            return std::find(x_sources.begin(), x_sources.end(), source) != x_sources.end();
        });
        if (shared < needed)
            continue;
        const int partner_slot = partner_lut_slot(slot);
        if (partner_slot == -1)
            FENRO_INTERNAL_ERROR("sibling_slot != -1");
        // The new LUT will share Y's ALE with Y's partner: the partner's inputs must leave room for it.
        const CDB_ATOM_NODE* partner = slots[static_cast<std::size_t>(partner_slot)];
        const int measure = partner != nullptr ? lut_input_count(partner) : 0;
        if (measure <= budget && measure < best_measure)
        {
            best_slot = slot;
            best_measure = measure;
        }
    }
    return best_slot;
}

// Returns the register's old slot if its half ALE still looks as it did, or -1. The slot must be
// free, the LUT slot must hold what it held before, and the other register slot must be empty or
// hold its old atom. For slot 4 these are LUT slot 3 and register slot 5. A newly added register
// has no old slot and gives -1.
int FENRO_PACKER::keep_orig_slot(const CDB_ATOM_NODE* ff, const std::vector<CDB_ATOM_NODE*>& lab_atoms) const
{
    const auto found = std::find(lab_atoms.begin(), lab_atoms.end(), ff);
    if (found == lab_atoms.end())
        return -1;
    const int slot = static_cast<int>(found - lab_atoms.begin());
    const int lut_slot = slot / m_frag_per_half * m_frag_per_half;
    const int other = slot % m_frag_per_half == 1 ? slot + 1 : slot - 1;
    const auto at = [](const std::vector<CDB_ATOM_NODE*>& v, int s) { return v[static_cast<std::size_t>(s)]; };
    if (at(m_slots, slot) != nullptr || at(lab_atoms, lut_slot) != at(m_slots, lut_slot))
        return -1;
    if (at(m_slots, other) != nullptr && at(m_slots, other) != at(lab_atoms, other))
        return -1;
    return slot;
}

// Puts the registers back in order of need: first those with a dedicated LUT in this LAB, then
// those whose old slot is still usable, and last the rest, which the checker places freely.
bool FENRO_PACKER::repack_flops(int lab, const std::vector<CDB_ATOM_NODE*>& lab_atoms, CDB_ATOM_NODE* ff)
{
    std::vector<CDB_ATOM_NODE*> flops;
    std::copy_if(lab_atoms.begin(), lab_atoms.end(), std::back_inserter(flops),
                 [](const CDB_ATOM_NODE* atom) { return atom != nullptr && atom->is_ff(); });
    if (ff != nullptr)
        flops.push_back(ff);
    std::unordered_map<const CDB_ATOM_NODE*, int> lut_slots;
    for (int slot = 0; slot < m_bles_per_lab; slot += m_frag_per_half)
        if (const CDB_ATOM_NODE* atom = m_slots[static_cast<std::size_t>(slot)])
        {
            if (!atom->is_lcell_comb())
                FENRO_INTERNAL_ERROR("atom->is_lcell_comb()");
            lut_slots.emplace(atom, slot);
        }
    std::size_t flop_packed = 0;
    std::vector<CDB_ATOM_NODE*> floating;
    for (CDB_ATOM_NODE* flop : flops)
    {
        CDB_ATOM_NODE* lut = get_dedicated_lut(flop);
        const auto entry = lut != nullptr ? lut_slots.find(lut) : lut_slots.end();
        if (entry == lut_slots.end())
        {
            floating.push_back(flop);
            continue;
        }
        if (const int slot = keep_orig_slot(flop, lab_atoms); slot != -1)
        {
            m_slots[static_cast<std::size_t>(slot)] = flop;
            ++flop_packed;
            continue;
        }
        // The LUT must leave its slot before the pair is tried, since the half ALE brings it in
        // again and the transaction would otherwise hold it twice. The pair may land elsewhere;
        // the map entry then goes stale, but no other register can look up this LUT.
        m_slots[static_cast<std::size_t>(entry->second)] = nullptr;
        if (try_pack_pair(lab, lut, flop))
            ++flop_packed;
        else
        {
            m_slots[static_cast<std::size_t>(entry->second)] = lut;
            floating.push_back(flop);
        }
    }
    std::vector<CDB_ATOM_NODE*> float_atoms;
    for (CDB_ATOM_NODE* flop : floating)
    {
        // Tried only after all pairs have been handled, so that a register without a dedicated LUT
        // does not take a slot that a pair could use.
        if (const int slot = keep_orig_slot(flop, lab_atoms); slot != -1)
        {
            m_slots[static_cast<std::size_t>(slot)] = flop;
            ++flop_packed;
        }
        else
            float_atoms.push_back(flop);
    }
    if (flops.size() != flop_packed + float_atoms.size())
        FENRO_INTERNAL_ERROR("flops.size() == flop_packed + float_atoms.size()");
    // Runs even when float_atoms is empty: registers put straight into their old slots have not
    // yet been checked together with the rest, and this call checks the complete LAB.
    return try_pack(m_slots, nullptr, nullptr, &float_atoms, lab, false, false, false);
}

// Places the register on trial, checks the whole LAB, and takes it out again. Only a legal slot is
// then filled through assign_slot, which would stop on an occupied one; after a refusal m_slots is
// unchanged.
bool FENRO_PACKER::try_slot(CDB_ATOM_NODE* reg, int slot, int value)
{
    if (m_pr_lab_check != 1)
    {
        const std::size_t ale_start = static_cast<std::size_t>(slot - slot % m_frag_per_ale);
        if (packer_is_pr_input_wirelut(m_slots[ale_start]) ||
            packer_is_pr_input_wirelut(m_slots[ale_start + static_cast<std::size_t>(m_frag_per_half)]))
            return false;
    }
    if (ale_has_a2c_atom(slot) || m_slots[static_cast<std::size_t>(slot)] != nullptr)
        return false;
    m_slots[static_cast<std::size_t>(slot)] = reg;
    const bool legal = check_slots(-1);
    m_slots[static_cast<std::size_t>(slot)] = nullptr;
    if (legal)
        assign_slot(reg, slot, value);
    return legal;
}

// Looks for the nearest legal register slot: first the two that the design names for this LUT
// output, then both register slots of each other half ALE in ascending order. The driver's own
// half is skipped in that walk. Returns -1 if no slot passes.
int FENRO_PACKER::find_driver_register_slot(const CDB_ATOM_OTERM* driver_output, int driver_slot, CDB_ATOM_NODE* reg)
{
    int first = -1;
    int second = -1;
    m_design.get_lut_ff_slots(driver_output, driver_slot, &first, &second);
    if (try_slot(reg, first, -1))
        return first;
    if (second != first && try_slot(reg, second, -1))
        return second;
    for (int lut_slot = 0; lut_slot < m_bles_per_lab; lut_slot += m_frag_per_half)
    {
        if (lut_slot == driver_slot)
            continue;
        for (const int slot : {lut_slot + 1, lut_slot + 2})
            if (try_slot(reg, slot, -1))
                return slot;
    }
    return -1;
}

// Reads the atoms from the LAB manager, not from m_slots, because pack_with_driver has already
// reset the slot book. Without a timing database nothing counts as protected.
bool FENRO_PACKER::ale_has_timing_dont_touch(int lab, int slot) const
{
    const FENRO_TDB_API* tdb = m_design.get_tdb();
    if (tdb == nullptr)
        return false;
    const std::vector<CDB_ATOM_NODE*>& atoms = m_lab_mgr->get_lab_atoms(lab);
    const auto ale_start = atoms.begin() + (slot - slot % m_frag_per_ale);
    return std::any_of(ale_start, ale_start + m_frag_per_ale,
                       [tdb](const CDB_ATOM_NODE* atom) { return atom != nullptr && tdb->is_timing_dont_touch(atom); });
}

// Moves a register into the LAB of the LUT that drives it. The target slot is found on a copy of
// the slots, so the netlist placement changes only once a slot is known. If the reference atom's
// LAB turns out illegal afterwards, the move is undone and false is returned.
bool FENRO_PACKER::pack_with_driver(const CDB_ATOM_OTERM* driver_output, CDB_ATOM_NODE* reg,
                                    const CDB_ATOM_NODE* reference)
{
    CDB_ATOM_NODE* driver = driver_output != nullptr ? driver_output->get_my_node() : nullptr;
    if (driver == nullptr || !driver->is_lcell_comb())
        return false;
    int ale = -1;
    int position = -1;
    const int lab = m_lab_mgr->get_lab_of_atom(driver, &ale, &position);
    if (lab == -1 || !m_lab_mgr->is_lab_modifiable(lab) || position < 0 || position % m_frag_per_half != 0)
        return false;
    // An unplaced reference has no LAB that other loads could crowd or that the move could spoil.
    const int reference_lab = reference != nullptr ? m_lab_mgr->get_lab_of_atom(reference, nullptr, nullptr) : -1;
    if (reference_lab != -1 && reference_lab != lab)
        for (const CDB_ATOM_ITERM* load : driver_output->fanout(CDB_TRAVERSE::FLATTEN))
        {
            const CDB_ATOM_NODE* load_atom = load->get_my_node();
            if (load_atom != reg && load_atom != reference &&
                m_lab_mgr->get_lab_of_atom(load_atom, nullptr, nullptr) == reference_lab)
                return false;
        }
    const std::vector<CDB_ATOM_NODE*> lab_atoms = m_lab_mgr->get_lab_atoms(lab);
    if (!quick_check(lab_atoms, reg, nullptr))
        return false;
    begin_lab(nullptr, lab);
    m_slots = lab_atoms;
    // ALE and position become one slot number: ALE 2, position 3 gives 2 * 6 + 3 = 15. The result
    // is split the same way below, so slot 16 becomes ALE 2, offset 4.
    const int target = find_driver_register_slot(driver_output, ale * m_frag_per_ale + position, reg);
    reset();
    if (target == -1 || ale_has_timing_dont_touch(lab, target))
        return false;

    FENRO_AMU& amu = *FENRO_AMU::Get();
    FENRO_CTREE& tree = *amu.ctree();
    // The marker must be taken before the first change, since goto_marker returns the tree to this
    // point.
    FENRO_CTREE_MARKER* marker = tree.get_marker();
    amu.add_atom_to_lab(reg, lab, target / m_frag_per_ale, target % m_frag_per_ale);
    // A driver without coordinates leaves the register's own.
    float x = 0.0f;
    float y = 0.0f;
    if (driver->get_eplace_location(x, y))
        amu.set_location(reg, -1, x, y, false);
    bool packed = true;
    if (reference_lab != -1)
    {
        std::vector<CDB_ATOM_NODE*> extra;
        m_lab_mgr->get_lab_extra_atoms(reference_lab, extra);
        // The reference LAB is judged only when the LAB manager lists no extra atoms for it;
        // otherwise the move stands without this check.
        if (extra.empty())
        {
            packed = m_design.is_lab_legal(reference_lab, 0);
            if (!packed)
                tree.goto_marker(marker);
        }
    }
    tree.free_marker(marker);
    return packed;
}
