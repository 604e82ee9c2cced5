/*
 * Moves a register's start value across a LUT and edits LUT masks and input inversions so the
 * logic still powers up the same. Both directions gather input states with GetLutInputs and test
 * them with EvalLut. The backward direction searches for start values of the inputs that the LUT
 * accepts, while the forward direction tests one assignment and, if it is refused, inverts the LUT
 * output and corrects each load. Carry and share states enter and leave through the caller's
 * pointers. LUTs whose twin inputs were exchanged are noted in the move state, because the
 * legality steps that follow read that list.
 */
#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "host/fitcc/h/rtm_fv_hint_manager.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"

#include <map>

namespace
{

constexpr int LUT_KIND_PLAIN = 1;
constexpr int LUT_KIND_EXTENDED = 2;
constexpr int LUT_KIND_ARITH = 3;
constexpr int LUT_KIND_SHARED_ARITH = 4;
constexpr std::uint64_t ALL_ONES = ~std::uint64_t{0};

using SINGLE_INPUT_LUTS = std::map<CDB_ATOM_NODE*, int, FENRO_ATOM_ID_LESS>;

// With this setting on, both Preserve functions return true without touching the netlist, and
// IsRetimableLut no longer refuses inverters.
bool initial_state_ignored()
{
    return fenro_settings().fenro_rtm_ignore_initial_state;
}

bool is_arith(int kind)
{
    return kind == LUT_KIND_ARITH || kind == LUT_KIND_SHARED_ARITH;
}

// A chain output that is absent or drives nothing makes its state a don't-care.
void drop_unused_chain_state(const CDB_ATOM_NODE* lut, int port_type, RTM_INPUT_STATE& state)
{
    const CDB_ATOM_OTERM* output = lut->get_output_term_by_type(port_type);
    if (!output || !output->has_fanout())
        state = DONT_CARE;
}

// Records the LUT if get_single_lut_data_input accepts it, together with the port it reports. The
// map key is the atom, so a LUT reached through several inverted inputs is handed to GobbleBuffers
// once.
void note_single_input(SINGLE_INPUT_LUTS& luts, CDB_ATOM_NODE* lut)
{
    int port_type = 0;
    if (get_single_lut_data_input(lut, &port_type))
        luts[lut] = port_type;
}

} // namespace

// Fills one slot per data port, indexed by the port's distance from DB_IPORT_DATAA, and derives
// the kind from how the chain inputs are used. A chain input in use makes the LUT arithmetic;
// without one, the extended bit decides between extended and plain.
void FENRO_RETIME::GetLutInputs(FENRO_RTM_LUT_INPUTS& inputs, const CDB_ATOM_NODE* lut, RTM_INPUT_STATE* carry,
                                RTM_INPUT_STATE* share, int& kind) const
{
    for (FENRO_RTM_LUT_INPUT& input : inputs)
        input = FENRO_RTM_LUT_INPUT{};
    kind = 0;
    for (CDB_ATOM_ITERM* iterm : lut->iterms())
    {
        const int port = iterm->get_port_type();
        if (port == DB_IPORT_CARRY_IN || port == DB_IPORT_SHARE_IN)
        {
            RTM_INPUT_STATE* ptr = port == DB_IPORT_CARRY_IN ? carry : share;
            // A chain input tied to a rail counts as used, just like a wired one, and then the
            // caller must supply a place for its state. When the input is wired to real logic,
            // neither constant test applies and the state the caller passed in stands.
            if (iterm->is_connected() || iterm->is_vcc_or_gnd())
            {
                if (ptr == nullptr)
                    FENRO_INTERNAL_ERROR("ptr != nullptr");
                if (iterm->is_logical_vcc())
                    *ptr = VCC;
                else if (iterm->is_logical_gnd())
                    *ptr = GND;
                if (kind == 0)
                    kind = lut->test_bit(CDB_ATOM_BITS_SHARED_ARITH) ? LUT_KIND_SHARED_ARITH : LUT_KIND_ARITH;
            }
            else if (ptr)
                *ptr = DONT_CARE;
            continue;
        }
        // Any other port would index outside the eight data slots, so it is an internal error
        // rather than something to skip.
        if (port < DB_IPORT_DATAA || port > DB_IPORT_DATAH)
            FENRO_INTERNAL_ERROR("i < inputs.size()");
        FENRO_RTM_LUT_INPUT& input = inputs[port - DB_IPORT_DATAA];
        input.iterm = iterm;
        input.source = iterm->get_source();
        // MUTABLE marks an input whose start value the backward search may choose. An input
        // without a source is left out of that search.
        if (input.source)
            input.state = MUTABLE;
    }
    if (kind == 0)
        kind = lut->test_bit(CDB_ATOM_BITS_EXTENDED_LUT) ? LUT_KIND_EXTENDED : LUT_KIND_PLAIN;
}

// The three flags say what the caller can cope with: a chain member, an extended LUT or an
// inverter. The don't-touch query comes last and can still veto a LUT that passed them. Inverters
// are refused just while initial states are being preserved.
bool FENRO_RETIME::IsRetimableLut(const CDB_ATOM_NODE* atom, bool allow_chain, bool allow_extended,
                                  bool refuse_inverters) const
{
    if (!atom->is_lcell_comb())
        return false;
    if (!allow_extended && atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT))
        return false;
    if (!allow_chain && is_lcell_part_of_a_chain(atom))
        return false;
    if (refuse_inverters && !initial_state_ignored() && fenro_rtm_is_inverter_lut(atom))
        return false;
    const FENRO_DONT_TOUCH_QUERY query{.op = 5,
                                       .check_placer_fixed = true,
                                       .check_a2c = true,
                                       .check_kelo = true,
                                       .check_flag5 = true,
                                       .strict_timing = true};
    return !FENRO_DESIGN::Get()->is_dont_touch(atom, query, nullptr, nullptr);
}

// The terminal itself, further inputs of the same LUT and loads that are not LUTs are left out of
// the count. The fanout is flattened and the walk ends as soon as the answer is known.
bool FENRO_RETIME::SourceFeedsOtherLuts(const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_OTERM* source = iterm->get_source();
    if (!source)
        return false;
    int count = 0;
    for (const CDB_ATOM_ITERM* load : source->fanout(CDB_TRAVERSE::FLATTEN))
    {
        if (load == iterm || !load->get_my_node()->is_lcell_comb() || load->get_my_node() == iterm->get_my_node())
            continue;
        if (++count > 1)
            return true;
    }
    return false;
}

// Uses the kind that GetLutInputs derived. Only the arithmetic kinds receive the chain pointers,
// so a plain or extended LUT leaves the carry and share states as they were. An unknown kind gives
// 0, which the backward search treats as a refused assignment.
int FENRO_RETIME::EvalLut(int kind, std::uint64_t mask, const FENRO_RTM_LUT_INPUTS& inputs, RTM_INPUT_STATE* carry,
                          RTM_INPUT_STATE* share) const
{
    switch (kind)
    {
    case LUT_KIND_PLAIN: return EvalPlainLut(mask, inputs);
    case LUT_KIND_EXTENDED: return m_device->EvalExtendedLut(mask, inputs);
    case LUT_KIND_ARITH: return m_device->EvalArithLut(mask, inputs, false, carry, share);
    case LUT_KIND_SHARED_ARITH: return m_device->EvalArithLut(mask, inputs, true, carry, share);
    default: return 0;
    }
}

// Tries start values for the free inputs, keeps the cheapest assignment the mask accepts, then
// realises each VCC by inverting that connection at both ends. Each false return comes before the
// first netlist edit, though by the later one the carry and share states have already been
// overwritten.
bool FENRO_RETIME::PreserveInitialStateBackward(CDB_ATOM_NODE* lut, RTM_INPUT_STATE* carry, RTM_INPUT_STATE* share,
                                                FENRO_RTM_ITERM_SET* inverted, FENRO_RTM_STATE<CDB_ATOM_NODE*>& state)
{
    if (initial_state_ignored())
        return true;
    FENRO_RTM_LUT_INPUTS inputs;
    int kind = 0;
    GetLutInputs(inputs, lut, carry, share, kind);
    const bool arith = is_arith(kind);

    // Classify the inputs: fixed drivers cannot take an inversion, shared ones have other loads to restore.
    int same_driver_count = 0;
    for (FENRO_RTM_LUT_INPUT& input : inputs)
    {
        if (!input.source)
            continue;
        const CDB_ATOM_NODE* source = input.source->get_my_node();
        // A LUT outside a chain that may be touched can have its mask complemented, so it can
        // supply an inverted value. Any other driver is fixed.
        if (IsRetimableLut(source, false, true, false))
        {
            for (const CDB_ATOM_ITERM* load : input.source->fanout())
            {
                if (load->get_my_node() == lut)
                {
                    ++same_driver_count;
                    continue;
                }
                // Complementing the driver's mask inverts the signal for all its loads. One load
                // that can neither absorb that in a mask nor set an inversion on its terminal is
                // enough to make the driver fixed.
                if (!IsRetimableLut(load->get_my_node(), true, true, false) &&
                    !load->get_my_node()->can_set_inversion(load->get_port_type()))
                {
                    input.driver_fixed = true;
                    input.driver_shared = false;
                    break;
                }
                input.driver_shared = true;
            }
            // A driver that feeds this LUT once contributes 1, which is reset here. A driver on
            // two of its inputs brings the count to 2, and from then on it is not reset, so the
            // duplicate-driver test in the search stays enabled.
            if (same_driver_count < 2)
                same_driver_count = 0;
        }
        else
            input.driver_fixed = true;
        // Without an `inverted` set there is no way to report an inversion that a fixed driver
        // cannot supply, so the input leaves the search as a don't-care.
        if (input.driver_fixed && (!inverted || (arith && SourceFeedsOtherLuts(input.iterm))))
        {
            input.state = DONT_CARE;
            input.driver_fixed = false;
        }
    }
    std::vector<int> free_inputs;
    for (int i = 0; i < 8; ++i)
        if (inputs[i].source && inputs[i].state == MUTABLE)
            free_inputs.push_back(i);

    const std::uint64_t mask = lut->get_lutmask();
    // EvalLut may write through the chain pointers, so each candidate starts from these copies and
    // not from what the previous candidate left behind.
    const RTM_INPUT_STATE carry_start = carry ? *carry : DONT_CARE;
    const RTM_INPUT_STATE share_start = share ? *share : DONT_CARE;
    bool accepted = false;
    int best_cost = 0;
    FENRO_RTM_LUT_INPUTS best;
    RTM_INPUT_STATE best_carry = carry_start;
    RTM_INPUT_STATE best_share = share_start;
    // One bit per free input gives at most 256 assignments. With three free inputs there are 8,
    // and j = 5 (binary 101) sets the first and third to VCC and the second to GND. j = 0 comes
    // first and needs no inversion.
    const unsigned count = 1U << free_inputs.size();
    for (unsigned j = 0; j < count; ++j)
    {
        FENRO_RTM_LUT_INPUTS candidate;
        std::copy(std::begin(inputs), std::end(inputs), std::begin(candidate));
        int cost = 0;
        for (std::size_t b = 0; b < free_inputs.size(); ++b)
        {
            FENRO_RTM_LUT_INPUT& input = candidate[free_inputs[b]];
            input.state = ((j >> b) & 1U) != 0 ? VCC : GND;
            // An inversion on a free driver is a mask change and costs nothing. One on a fixed
            // driver has to be reported to the caller, so the search keeps the number of those
            // low.
            if (input.state == VCC && input.driver_fixed)
                ++cost;
        }
        // Ties are skipped too, so among equally cheap assignments the lowest j wins, and the
        // evaluation is saved.
        if (accepted && cost >= best_cost)
            continue;
        RTM_INPUT_STATE candidate_carry = carry_start;
        RTM_INPUT_STATE candidate_share = share_start;
        if (EvalLut(kind, mask, candidate, &candidate_carry, &candidate_share) == 0)
            continue;
        bool refused = false;
        // Two inputs on the same driver must both start at GND. If both were VCC, the edit loop
        // would complement the driver twice and cancel itself; if one were, the other input would
        // see an inverted signal that nothing corrects.
        if (same_driver_count >= 2)
            for (int a = 0; a < 8 && !refused; ++a)
                for (int b = a + 1; b < 8 && !refused; ++b)
                    refused = candidate[a].source && candidate[a].source == candidate[b].source &&
                              (candidate[a].state == VCC || candidate[b].state == VCC);
        if (refused)
            continue;
        for (const FENRO_RTM_LUT_INPUT& input : candidate)
        {
            if (input.state != VCC)
                continue;
            // A source counted more than once in the move state may not start at VCC. The skipped
            // flag is set even if a later assignment succeeds.
            const auto found = state.m_input_source_counts.find(input.source);
            if (found != state.m_input_source_counts.end() && found->second > 1)
            {
                state.m_skipped_initialization = true;
                fenro_rtm_debug(m_debug_level,
                                "Skipping an initialization which would have resulted in a functional bug");
                refused = true;
                break;
            }
        }
        if (refused)
            continue;
        accepted = true;
        best_cost = cost;
        std::copy(std::begin(candidate), std::end(candidate), std::begin(best));
        best_carry = candidate_carry;
        best_share = candidate_share;
        // No assignment can cost less than zero, so the search ends here.
        if (cost == 0)
            break;
    }
    if (!accepted)
        return false;
    if (carry)
        *carry = best_carry;
    if (share)
        *share = best_share;

    // In this family a shared driver's inversion is also refused when it would have to be absorbed
    // by a load atom that drives nothing. The test runs ahead of the edits, so there is nothing to
    // undo.
    if (FENRO_DESIGN::Get()->get_internal_family_enum() == 54)
        for (const FENRO_RTM_LUT_INPUT& input : best)
        {
            if (input.state != VCC || input.driver_fixed || !input.driver_shared)
                continue;
            for (const CDB_ATOM_ITERM* load : input.source->fanout())
            {
                const CDB_ATOM_NODE* load_atom = load->get_my_node();
                if (load_atom->can_set_inversion(load->get_port_type()))
                    continue;
                bool drives = false;
                for (const CDB_ATOM_OTERM* output : load_atom->oterms())
                    drives = drives || output->has_fanout();
                if (!drives)
                {
                    fenro_rtm_debug(m_debug_level, "BwdFailed[%8d]: comb_out drives a lut with 0 fanout.",
                                    static_cast<int>(lut->get_id()));
                    return false;
                }
            }
        }

    FENRO_AMU* amu = FENRO_AMU::Get();
    SINGLE_INPUT_LUTS single_input_luts;
    // The inversions of all chosen inputs gather in this local mask, which is written to the LUT
    // once after the loop.
    std::uint64_t new_mask = lut->get_lutmask();
    int twin_exchanges = 0;
    for (const FENRO_RTM_LUT_INPUT& input : best)
    {
        if (input.state != VCC)
            continue;
        bool swap = false;
        // The inversion absorbed here cancels the one made at the driver, so the logic function is
        // unchanged while the value on the connection, and with it the start value, is flipped.
        if (!m_device->AbsorbInputInversion(input.iterm, swap, new_mask))
            FENRO_INTERNAL_ERROR("absorbed");
        twin_exchanges += swap ? 1 : 0;
        // A fixed driver keeps its function. The terminal goes into `inverted`, so the caller
        // knows this connection still needs an inversion.
        if (input.driver_fixed)
        {
            if (inverted)
                inverted->insert(input.iterm);
            continue;
        }
        CDB_ATOM_NODE* driver = input.source->get_my_node();
        if (fenro_rtm_hints_active(m_hints))
            m_hints->make_pending_hint_inversion(driver->get_string_hpath());
        // The XOR flips each of the 64 mask entries, which inverts the output for every input
        // combination; a low byte of 0x0F becomes 0xF0.
        amu->set_lutmask(driver, driver->get_lutmask() ^ ALL_ONES);
        note_single_input(single_input_luts, driver);
        if (!input.driver_shared)
            continue;
        for (CDB_ATOM_ITERM* load : input.source->fanout())
        {
            CDB_ATOM_NODE* load_atom = load->get_my_node();
            // This LUT has already absorbed the inversion in new_mask; doing it again would cancel
            // it.
            if (load_atom == lut)
                continue;
            // An inversion on the terminal is preferred because it leaves the load's mask and pins
            // alone.
            if (load_atom->can_set_inversion(load->get_port_type()))
            {
                amu->toggle_iterm_inversion(load);
                continue;
            }
            if (!load_atom->is_lcell_comb())
                continue;
            bool load_swap = false;
            std::uint64_t load_mask = load_atom->get_lutmask();
            if (!m_device->AbsorbInputInversion(load, load_swap, load_mask))
                FENRO_INTERNAL_ERROR("absorbed");
            amu->set_lutmask(load_atom, load_mask);
            if (load_swap)
            {
                // An exchange of twin inputs changes the pins used in the load's LAB.
                // LegalizeAfterMove and IsCarryChainFanoutLegal read this list to find those LABs.
                state.m_swapped_luts.push_back(load_atom);
                m_device->SwapTwinInputs(load_atom, nullptr);
            }
            note_single_input(single_input_luts, load_atom);
        }
    }
    // Two exchanges restore the original pin order, so just an odd number needs one: after two
    // requests nothing is swapped, after three a single swap is made.
    if (twin_exchanges % 2 == 1)
    {
        m_device->SwapTwinInputs(lut, inverted);
        state.m_swapped_luts.push_back(lut);
    }
    if (new_mask != lut->get_lutmask())
        amu->set_lutmask(lut, new_mask);
    if (arith)
    {
        if (carry)
            drop_unused_chain_state(lut, DB_OPORT_CARRY_OUT, *carry);
        if (share)
            drop_unused_chain_state(lut, DB_OPORT_SHARE_OUT, *share);
    }
    // The collected LUTs are this LUT's drivers and their other loads. Finding the LUT itself
    // among them would hand it to GobbleBuffers as well.
    if (single_input_luts.contains(lut))
        FENRO_INTERNAL_ERROR("single_input_nodes.find(comb) == single_input_nodes.end()");
    GobbleBuffers(single_input_luts);
    return true;
}

// Evaluates the LUT with its inputs at GND. A result of 1 needs no change; otherwise the output is
// inverted and each load gets an inversion that cancels it. A false return can come after some
// loads have been edited, so the caller has to undo those changes.
bool FENRO_RETIME::PreserveInitialStateForward(CDB_ATOM_NODE* lut, RTM_INPUT_STATE* carry, RTM_INPUT_STATE* share,
                                               const std::vector<CDB_ATOM_ITERM*>& loads, bool& inverter_luts_needed,
                                               bool& arith_cell, FENRO_RTM_STATE<CDB_ATOM_NODE*>& state)
{
    inverter_luts_needed = false;
    arith_cell = false;
    if (initial_state_ignored())
        return true;
    FENRO_RTM_LUT_INPUTS inputs;
    int kind = 0;
    GetLutInputs(inputs, lut, carry, share, kind);
    // Don't-care inputs stay as they are, so they place no demand on the result.
    for (FENRO_RTM_LUT_INPUT& input : inputs)
        if (input.state != DONT_CARE)
            input.state = GND;
    const std::uint64_t mask = lut->get_lutmask();
    RTM_INPUT_STATE carry_state = carry ? *carry : DONT_CARE;
    RTM_INPUT_STATE share_state = share ? *share : DONT_CARE;
    const int value = (kind >= LUT_KIND_PLAIN && kind <= LUT_KIND_SHARED_ARITH)
                          ? EvalLut(kind, mask, inputs, &carry_state, &share_state)
                          : 1;
    const bool arith = is_arith(kind);
    if (arith)
    {
        drop_unused_chain_state(lut, DB_OPORT_CARRY_OUT, carry_state);
        drop_unused_chain_state(lut, DB_OPORT_SHARE_OUT, share_state);
    }
    // Used just on the successful paths, so after a false return the caller's chain states are
    // those it passed in.
    const auto write_back = [&] {
        if (carry)
            *carry = carry_state;
        if (share)
            *share = share_state;
    };
    if (value == 1)
    {
        write_back();
        return true;
    }
    // An arithmetic cell's own mask is not complemented below, so it is given up at once when
    // inverter LUTs may not be created.
    if (!m_create_inv_luts && arith)
        return false;

    std::vector<CDB_ATOM_ITERM*> lut_loads;
    std::vector<CDB_ATOM_ITERM*> inverting_loads;
    std::vector<CDB_ATOM_ITERM*> inverter_loads;
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    const int family = design->get_internal_family_enum();
    // All loads are sorted before the first edit, so a refusal in this loop leaves the netlist
    // untouched. The order is one of preference: absorb the inversion in a mask, then set it on
    // the terminal, and insert an inverter when neither works.
    for (CDB_ATOM_ITERM* load : loads)
    {
        const CDB_ATOM_NODE* load_atom = load->get_my_node();
        if (IsRetimableLut(load_atom, true, true, false))
            lut_loads.push_back(load);
        else if (load_atom->can_set_inversion(load->get_port_type()))
            inverting_loads.push_back(load);
        else if (!m_create_inv_luts)
            return false;
        else if (m_stgy->stgy() == FENRO_STRATEGY_POST_APL_BLE &&
                 (family == 28 || family == 29 || family == 52 || family == 67) && is_lcell_part_of_a_chain(load_atom))
            return false;
        else
            inverter_loads.push_back(load);
    }
    FENRO_AMU* amu = FENRO_AMU::Get();
    for (CDB_ATOM_ITERM* load : lut_loads)
    {
        CDB_ATOM_NODE* load_atom = load->get_my_node();
        bool swap = false;
        std::uint64_t load_mask = load_atom->get_lutmask();
        if (!m_device->AbsorbInputInversion(load, swap, load_mask))
            FENRO_INTERNAL_ERROR("absorbed");
        amu->set_lutmask(load_atom, load_mask);
        if (!swap)
            continue;
        state.m_swapped_luts.push_back(load_atom);
        m_device->SwapTwinInputs(load_atom, nullptr);
        // Exchanged pins can break the LAB's routing rules, so the LAB is tested straight away.
        // Without placement data the LAB is -1 and the test is skipped.
        const int lab = (design->get_vpr_facade() && design->get_lab_mgr())
                            ? design->get_lab_mgr()->get_lab_of_atom(load_atom, nullptr, nullptr)
                            : -1;
        if (lab != -1 && !design->is_lab_legal(lab, 0))
            return false;
    }
    for (CDB_ATOM_ITERM* load : inverting_loads)
        amu->toggle_iterm_inversion(load);
    InsertInverters(inverter_loads);
    // In an arithmetic cell the mask also feeds the carry logic, so complementing it would do more
    // than invert the output. The mask stays, and arith_cell tells the caller.
    if (arith)
        arith_cell = true;
    else
        amu->set_lutmask(lut, lut->get_lutmask() ^ ALL_ONES);
    write_back();
    inverter_luts_needed = !inverter_loads.empty();
    return true;
}
