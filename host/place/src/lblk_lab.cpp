/*
 * Decides whether a set of LUTs and registers fits into one LAB, and gives a slot to each atom
 * that has none. apply sets the atoms with fixed slots, checks each ALE, then places half-ALE
 * pairs, LUTs and registers by first fit, and ends with the limits that hold for the whole LAB.
 * check_only tests capacity and those limits without choosing slots. Both collect failures in
 * m_reasons, where an empty list means legal. The placing helpers share m_slots, six entries per
 * ALE, so each trial sees what was placed before it.
 */
#include "host/place/h/lblk_lab.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <set>
#include <utility>

namespace
{
// Control signals a LAB can distribute to its registers, with how many distinct ones it can carry.
constexpr std::array<std::pair<int, std::size_t>, 4> LBLK_CONTROL_SIGNAL_LIMITS{{
    {DB_IPORT_CLK, 2},
    {DB_IPORT_ENA, 2},
    {DB_IPORT_SCLR, 2},
    {DB_IPORT_ACLR, 1},
}};

bool lblk_is_data_input(const CDB_ATOM_ITERM* iterm)
{
    return iterm->get_port_type() >= DB_IPORT_DATAA && iterm->get_port_type() <= DB_IPORT_DATA_IN;
}

// Only the remainder by 3 matters, so the slot may count within an ALE or across the LAB.
bool lblk_fits_position(const CDB_ATOM_NODE* atom, int slot)
{
    return slot % 3 == 0 ? atom->is_lcell_comb() : atom->is_ff();
}
} // namespace

// Null entries and LUTs are passed over, so the slot table can be given as it is.
bool lblk_control_signals_fit(std::span<const CDB_ATOM_NODE* const> atoms)
{
    for (const auto& [port, limit] : LBLK_CONTROL_SIGNAL_LIMITS)
    {
        // The inversion is part of the key: one clock used in both polarities counts as two and
        // uses up the limit of 2.
        std::set<std::pair<const CDB_ATOM_OTERM*, bool>> signals;
        for (const CDB_ATOM_NODE* atom : atoms)
        {
            const CDB_ATOM_ITERM* input =
                atom != nullptr && atom->is_ff() ? atom->get_input_term_by_type(port) : nullptr;
            if (input != nullptr && input->get_source() != nullptr)
                signals.emplace(input->get_source(), input->is_inverted());
        }
        if (signals.size() > limit)
            return false;
    }
    return true;
}

LBLK_LAB::LBLK_LAB(int ales_per_lab) : m_ales_per_lab(ales_per_lab)
{
}

// Each reason is kept once, in the order first found.
void LBLK_LAB::add_reason(int reason)
{
    if (std::find(m_reasons.begin(), m_reasons.end(), reason) == m_reasons.end())
        m_reasons.push_back(reason);
}

// ALE 2 gets a copy of slots 12..17; changing the copy does not change the LAB.
std::array<const CDB_ATOM_NODE*, LBLK_LAB::FRAGS_PER_ALE> LBLK_LAB::ale_positions(int ale) const
{
    std::array<const CDB_ATOM_NODE*, FRAGS_PER_ALE> positions{};
    std::copy_n(m_slots.begin() + ale * FRAGS_PER_ALE, FRAGS_PER_ALE, positions.begin());
    return positions;
}

// Returns the signal that must be brought in from outside the register's half, or null when there
// is no register, no source, or the half's own LUT feeds it. Position must be a register position:
// 1 and 2 belong to the LUT at 0, 4 and 5 to the LUT at 3.
const CDB_ATOM_OTERM* LBLK_LAB::routed_register_signal(const std::array<const CDB_ATOM_NODE*, FRAGS_PER_ALE>& positions,
                                                       int position)
{
    const CDB_ATOM_NODE* reg = positions[static_cast<std::size_t>(position)];
    const CDB_ATOM_ITERM* data = reg != nullptr ? reg->get_input_term_by_type(DB_IPORT_DATA_IN) : nullptr;
    const CDB_ATOM_OTERM* signal = data != nullptr ? data->get_source() : nullptr;
    const CDB_ATOM_NODE* own_lut = positions[position < 3 ? 0 : 3];
    return signal != nullptr && signal->get_my_node() != own_lut ? signal : nullptr;
}

bool LBLK_LAB::six_input_lut_fits(const std::array<const CDB_ATOM_NODE*, FRAGS_PER_ALE>& positions)
{
    const auto reads_dataf = [](const CDB_ATOM_NODE* lut) {
        const CDB_ATOM_ITERM* f = lut != nullptr ? lut->get_input_term_by_type(DB_IPORT_DATAF) : nullptr;
        return f != nullptr && f->get_source() != nullptr;
    };
    // The limits below apply only when a LUT has a connected DATAF input.
    if (!reads_dataf(positions[0]) && !reads_dataf(positions[3]))
        return true;
    // After this test exactly one LUT position is filled, which the choice of LUT further down
    // relies on.
    if (positions[0] != nullptr && positions[3] != nullptr)
        return false;
    std::set<const CDB_ATOM_OTERM*> outside;
    for (const int position : {1, 2, 4, 5})
        if (const CDB_ATOM_OTERM* signal = routed_register_signal(positions, position))
            outside.insert(signal);
    // All routed registers of the ALE have to share one signal.
    if (outside.size() > 1)
        return false;
    // That pin is one of the LUT's own six, so the LUT and the registers read at most six signals together.
    std::set<const CDB_ATOM_OTERM*> signals = outside;
    for (const CDB_ATOM_ITERM* iterm : (positions[0] != nullptr ? positions[0] : positions[3])->iterms())
        if (lblk_is_data_input(iterm) && iterm->get_source() != nullptr)
            signals.insert(iterm->get_source());
    // A LUT with six different inputs leaves room for a routed register only if the register reads
    // one of those six; another signal would be the seventh.
    return signals.size() <= static_cast<std::size_t>(SIX_INPUT_LUT_PINS);
}

// A half whose LUT position is taken can bring in one routed signal for its two registers. Both
// may read the same signal, and a register fed by its own LUT does not count. A half with an empty
// LUT position is not limited here.
bool LBLK_LAB::half_registers_fit(const std::array<const CDB_ATOM_NODE*, FRAGS_PER_ALE>& positions)
{
    for (const int lut : {0, 3})
    {
        if (positions[static_cast<std::size_t>(lut)] == nullptr)
            continue;
        const CDB_ATOM_OTERM* first = routed_register_signal(positions, lut + 1);
        const CDB_ATOM_OTERM* second = routed_register_signal(positions, lut + 2);
        if (first != nullptr && second != nullptr && first != second)
            return false;
    }
    return true;
}

// Judges the ALE as it stands in m_slots, so a trial atom must be written there first.
bool LBLK_LAB::ale_rules_hold(int ale) const
{
    const std::array<const CDB_ATOM_NODE*, FRAGS_PER_ALE> positions = ale_positions(ale);
    LBLK_ALE view;
    view.initialize(positions);
    if (!view.is_legal())
        return false;
    if (!six_input_lut_fits(positions) || !half_registers_fit(positions))
        return false;
    // Every signal a LUT or a routed register reads enters the ALE through one of its LEIMs.
    std::set<const CDB_ATOM_OTERM*> signals;
    // The set counts a signal once however many inputs read it. A signal made by the ALE's other
    // LUT counts too.
    for (const CDB_ATOM_NODE* lut : {positions[0], positions[3]})
        if (lut != nullptr)
            for (const CDB_ATOM_ITERM* iterm : lut->iterms())
                if (lblk_is_data_input(iterm) && iterm->get_source() != nullptr)
                    signals.insert(iterm->get_source());
    for (const int position : {1, 2, 4, 5})
        if (const CDB_ATOM_OTERM* signal = routed_register_signal(positions, position))
            signals.insert(signal);
    return signals.size() <= static_cast<std::size_t>(MAX_LUT_INPUT_SIGNALS);
}

// Tries the atom in an empty slot and empties the slot again if the ALE's rules fail, so a false
// result leaves m_slots as it was. The caller must match the atom's kind to the slot, as that is
// not checked here.
bool LBLK_LAB::place_free(const CDB_ATOM_NODE* atom, int slot)
{
    if (m_slots[static_cast<std::size_t>(slot)] != nullptr)
        return false;
    m_slots[static_cast<std::size_t>(slot)] = atom;
    if (ale_rules_hold(slot / FRAGS_PER_ALE))
        return true;
    m_slots[static_cast<std::size_t>(slot)] = nullptr;
    return false;
}

// Puts the pair into the first half that takes both. With register_second, LUT slot 3 goes with
// register slot 5, otherwise with 4.
bool LBLK_LAB::place_half_ale(const LBLK_TX_ON_ATOMS::HALF_ALE& pair)
{
    for (int lut_slot = 0; lut_slot < num_slots(); lut_slot += 3)
    {
        const int reg_slot = lut_slot + (pair.register_second ? 2 : 1);
        if (m_slots[static_cast<std::size_t>(lut_slot)] != nullptr ||
            m_slots[static_cast<std::size_t>(reg_slot)] != nullptr)
            continue;
        // The LUT goes in without a check of its own, so that place_free judges the ALE with both
        // atoms present. If the register is refused, the LUT has to be taken out again.
        m_slots[static_cast<std::size_t>(lut_slot)] = pair.lut;
        if (place_free(pair.reg, reg_slot))
            return true;
        m_slots[static_cast<std::size_t>(lut_slot)] = nullptr;
    }
    return false;
}

bool LBLK_LAB::place_lut(const CDB_ATOM_NODE* lut)
{
    for (int slot = 0; slot < num_slots(); slot += 3)
        if (place_free(lut, slot))
            return true;
    return false;
}

// Tries the two register slots beside the feeding LUT first, since there the data input needs no
// routed signal. Slots elsewhere use up inputs of their ALE.
bool LBLK_LAB::place_register(const CDB_ATOM_NODE* reg)
{
    const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_IPORT_DATA_IN);
    const CDB_ATOM_OTERM* source = data != nullptr ? data->get_source() : nullptr;
    const auto feeder =
        source != nullptr ? std::find(m_slots.begin(), m_slots.end(), source->get_my_node()) : m_slots.end();
    // A feeder that sits in a register slot gives no preferred half.
    if (feeder != m_slots.end() && (feeder - m_slots.begin()) % 3 == 0)
    {
        const int lut_slot = static_cast<int>(feeder - m_slots.begin());
        if (place_free(reg, lut_slot + 1) || place_free(reg, lut_slot + 2))
            return true;
    }
    // This also passes over the two slots tried above, which are refused again because nothing has
    // changed since.
    for (int slot = 0; slot < num_slots(); ++slot)
        if (slot % 3 != 0 && place_free(reg, slot))
            return true;
    return false;
}

// Counts the different signals that data inputs read from atoms outside the set. Control inputs
// and signals made inside the set are not counted. A negative limit switches the check off, while
// 0 allows no outside signal.
bool LBLK_LAB::lab_lines_fit(std::span<const CDB_ATOM_NODE* const> atoms, const LBLK_OPTS& options) const
{
    const int limit = options.get_int16(LBLK_OPTS::LAB_LINE_LIMIT_OFFSET);
    if (limit < 0)
        return true;
    std::set<const CDB_ATOM_OTERM*> outside;
    for (const CDB_ATOM_NODE* atom : atoms)
        if (atom != nullptr)
            for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            {
                const CDB_ATOM_OTERM* source = lblk_is_data_input(iterm) ? iterm->get_source() : nullptr;
                if (source != nullptr && std::find(atoms.begin(), atoms.end(), source->get_my_node()) == atoms.end())
                    outside.insert(source);
            }
    return outside.size() <= static_cast<std::size_t>(limit);
}

// Failures do not stop the run: it goes on to the end, so m_reasons can hold several reasons and
// m_slots shows how far placement got.
bool LBLK_LAB::apply(const LBLK_TX_ON_ATOMS& transaction, const LBLK_OPTS& options)
{
    m_reasons.clear();
    m_ales.clear();
    m_slots.assign(static_cast<std::size_t>(num_slots()), nullptr);
    std::vector<const CDB_ATOM_NODE*> free_luts;
    std::vector<const CDB_ATOM_NODE*> free_registers;
    // Fixed slots are filled before open ones, so a free atom cannot take a slot that the
    // transaction asks for. A fixed atom with a wrong or taken slot is not moved elsewhere; it
    // only adds a reason.
    for (const auto& [atom, slot] : transaction.atoms())
    {
        if (!atom->is_lcell_comb() && !atom->is_ff())
            add_reason(LBLK_REASON_UNSUPPORTED_ATOM);
        else if (slot < 0)
            (atom->is_ff() ? free_registers : free_luts).push_back(atom);
        else if (slot >= num_slots() || m_slots[static_cast<std::size_t>(slot)] != nullptr ||
                 !lblk_fits_position(atom, slot))
            add_reason(LBLK_REASON_WRONG_POSITION);
        else
            m_slots[static_cast<std::size_t>(slot)] = atom;
    }
    // Only fixed atoms are in place here, so a broken rule comes from the given slots; later atoms
    // are tested by place_free. The separate view tells a bad LUT-to-register connection from the
    // other ALE rules.
    for (int ale = 0; ale < m_ales_per_lab; ++ale)
    {
        LBLK_ALE view;
        view.initialize(ale_positions(ale));
        if (!view.is_legal())
            add_reason(LBLK_REASON_ALE_RULE);
        else if (!ale_rules_hold(ale))
            add_reason(LBLK_REASON_LUT_INPUTS);
    }
    bool placed = true;
    // The call stands left of && so that the remaining atoms are still tried after one has failed.
    for (const LBLK_TX_ON_ATOMS::HALF_ALE& pair : transaction.half_ales())
        placed = place_half_ale(pair) && placed;
    for (const CDB_ATOM_NODE* lut : free_luts)
        placed = place_lut(lut) && placed;
    // Registers come after the LUTs so that place_register can find a feeding LUT already in its
    // slot.
    for (const CDB_ATOM_NODE* reg : free_registers)
        placed = place_register(reg) && placed;
    if (!placed)
        add_reason(LBLK_REASON_NO_ROOM);
    if (!lblk_control_signals_fit(m_slots))
        add_reason(LBLK_REASON_CONTROL_SIGNALS);
    if (!lab_lines_fit(m_slots, options))
        add_reason(LBLK_REASON_TOO_MANY_LAB_LINES);
    // The views are rebuilt from the final slots, since the ones made above predate the free
    // atoms.
    m_ales.resize(static_cast<std::size_t>(m_ales_per_lab));
    for (int ale = 0; ale < m_ales_per_lab; ++ale)
        m_ales[static_cast<std::size_t>(ale)].initialize(ale_positions(ale));
    return m_reasons.empty();
}

// Passing is necessary but not sufficient: given slots and ALE rules are not looked at, so apply
// can still fail. The slots of an earlier apply stay in place.
bool LBLK_LAB::check_only(const LBLK_TX_ON_ATOMS& transaction, const LBLK_OPTS& options)
{
    m_reasons.clear();
    std::vector<const CDB_ATOM_NODE*> atoms;
    for (const auto& entry : transaction.atoms())
        atoms.push_back(entry.first);
    for (const LBLK_TX_ON_ATOMS::HALF_ALE& pair : transaction.half_ales())
        atoms.insert(atoms.end(), {pair.lut, pair.reg});
    const auto luts =
        std::count_if(atoms.begin(), atoms.end(), [](const CDB_ATOM_NODE* a) { return a->is_lcell_comb(); });
    const auto registers = std::count_if(atoms.begin(), atoms.end(), [](const CDB_ATOM_NODE* a) { return a->is_ff(); });
    // An atom that is neither LUT nor register is missing from both counts, so the sum falls
    // short.
    if (luts + registers != static_cast<long>(atoms.size()))
        add_reason(LBLK_REASON_UNSUPPORTED_ATOM);
    // An ALE has two LUT and four register positions: ten ALEs hold at most 20 LUTs and 40
    // registers.
    if (luts > 2 * m_ales_per_lab || registers > 4 * m_ales_per_lab)
        add_reason(LBLK_REASON_NO_ROOM);
    if (!lblk_control_signals_fit(atoms))
        add_reason(LBLK_REASON_CONTROL_SIGNALS);
    if (!lab_lines_fit(atoms, options))
        add_reason(LBLK_REASON_TOO_MANY_LAB_LINES);
    return m_reasons.empty();
}

// Legality and reasons come from the latest apply or check_only, but the slots come from the
// latest apply alone. Empty slots are omitted, so each entry carries its slot number.
json::Object LBLK_LAB::toJson() const
{
    json::Array reasons;
    for (const int reason : m_reasons)
        reasons.add(reason);
    json::Array slots;
    for (int slot = 0; slot < static_cast<int>(m_slots.size()); ++slot)
        if (const CDB_ATOM_NODE* atom = m_slots[static_cast<std::size_t>(slot)])
        {
            json::Object entry;
            entry.add("slot", slot);
            entry.add("atom", static_cast<int>(atom->get_id()));
            entry.add("name", atom->get_string_hpath());
            entry.add("kind", atom->is_ff() ? "FF" : "LUT");
            slots.add(std::move(entry));
        }
    json::Object lab;
    lab.add("legal", m_reasons.empty());
    lab.add("reasons", std::move(reasons));
    lab.add("slots", std::move(slots));
    return lab;
}

// Prints the verdict and reasons on one line, then a line for each occupied slot. As in toJson,
// the slots may be older than the verdict.
std::ostream& operator<<(std::ostream& out, const LBLK_LAB& lab)
{
    out << "LBLK_LAB " << (lab.m_reasons.empty() ? "legal" : "illegal") << " reasons:";
    for (const int reason : lab.m_reasons)
        out << ' ' << reason;
    out << '\n';
    for (int slot = 0; slot < static_cast<int>(lab.m_slots.size()); ++slot)
        if (const CDB_ATOM_NODE* atom = lab.m_slots[static_cast<std::size_t>(slot)])
            out << "  " << slot << ": " << atom->get_id() << ' ' << atom->get_string_hpath() << '\n';
    return out;
}
