// Fanout demultiplexing: a register's synchronous controls are rebuilt as an "RTMUX" LUT in front of its
// data input, so that registers that differed in those controls become alike and can be merged.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_ctree_records.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_rtm_flop.h"
#include "fitter/fenro/h/fenro_rtm_flop_mgr.h"
#include "fitter/fenro/h/fenro_rtm_lab_legalizer.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/fmain_xacto_region_list.h"
#include "host/fitcc/h/rtm_fv_hint_manager.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace
{

// Inputs of the RTMUX LUT: A the register's own output, B SYNCH_DATA, C SYNCH_LOAD, D SYNCH_CLEAR,
// E ENABLE, F DATA.
enum RTMUX_INPUT : int
{
    // The values are offsets from DB_IPORT_DATAA when the LUT is wired, so their order must follow
    // the data ports.
    RTMUX_A = 0,
    RTMUX_B = 1,
    RTMUX_C = 2,
    RTMUX_D = 3,
    RTMUX_E = 4,
    RTMUX_F = 5,
    RTMUX_INPUTS = 6,
};
// Enable ranks above clear, and clear above load. With E=0 the result is A, so the register holds
// its value. With E=1 and D=1 it is 0. With E=1 and D=0 it is B when C=1 and F when C=0.
constexpr const char* RTMUX_EQUATION = "((((C&B)|(!C&F))&!D)&E)|(!E&A)";

CDB_ATOM_OTERM* source_of(const CDB_ATOM_ITERM* iterm)
{
    return iterm ? iterm->get_source() : nullptr;
}

// The highest pin from ASYNCH_CLEAR down to 1 that `driver` feeds; 0 for none or no driver.
unsigned demux_pin_of(CDB_ATOM_ITERM* const (&pins)[MAX_INPUT_PINS], const CDB_ATOM_OTERM* driver)
{
    if (!driver)
        return 0;
    // A driver that feeds several pins is reported by the highest one. Stopping at 1 also keeps
    // the unsigned counter from wrapping below zero.
    for (unsigned pin = ASYNCH_CLEAR; pin >= 1; --pin)
        if (source_of(pins[pin]) == driver)
            return pin;
    return 0;
}

// The atom's constraint region floats (the placer may put it anywhere).
bool in_floating_region(const FENRO_DESIGN* design, const CDB_ATOM_NODE* atom)
{
    const int region = design->get_fitcc_design()->get_atom_location_constraint(atom->get_id()).get_region_index();
    // An index of -1 means that the atom has no region, which counts as not floating.
    return region != -1 && design->get_fitcc_env()->get_xacto_region_list()->is_floating(region);
}

bool is_hierarchy_boundary(const CDB_ATOM_NODE* atom)
{
    return atom->is_blackbox() || atom->is_port();
}

} // namespace

// Builds the multiplexer, moves the chosen control wires from the register to it and feeds its
// output back into the data input. `pins` is both input and scratch space: entries set to null
// stay on the register or have become constants. The caller's array is therefore changed on
// return.
CDB_ATOM_NODE* FENRO_RTM_FLOP::MakeRtmuxLut(CDB_ATOM_ITERM* (&pins)[MAX_INPUT_PINS], unsigned demux_pin,
                                            bool no_location_check)
{
    // Without a load signal SYNCH_DATA is never selected, so it has no place in the multiplexer.
    if (!pins[SYNCH_LOAD])
        pins[SYNCH_DATA] = nullptr;
    // Controls can only be taken over from the inside out. In the equation, load sits inside clear
    // and clear inside enable, so an outer control may stay on the register but an inner one may
    // not stay behind. Demultiplexing SYNCH_CLEAR therefore takes load and clear and leaves
    // enable, while demultiplexing ENABLE takes all of them.
    if (demux_pin == DATA || demux_pin == SYNCH_DATA || demux_pin == SYNCH_LOAD)
        pins[SYNCH_CLEAR] = pins[ENABLE] = nullptr;
    else if (demux_pin == SYNCH_CLEAR)
        pins[ENABLE] = nullptr;

    CDB_LUTMASK mask;
    mask.set_equation(RTMUX_EQUATION, true);
    FENRO_AMU* amu = FENRO_AMU::Get();

    // SYNCH_DATA read as a constant: tied high, or fed by a constant LUT.
    if (pins[SYNCH_DATA])
    {
        bool all_ones = false;
        const bool tied_high = pins[SYNCH_DATA]->is_logical_vcc();
        const bool constant_tie = !tied_high && pins[SYNCH_DATA]->is_vcc_or_gnd();
        if (!tied_high && !constant_tie && !pins[SYNCH_DATA]->is_connected())
            FENRO_INTERNAL_ERROR("ff_pins[SYNCH_DATA]->is_connected()");
        if (tied_high || constant_tie || is_constant_lut(pins[SYNCH_DATA]->get_source()->get_my_node(), &all_ones))
        {
            // A tie that is not high reads 0. For a constant LUT the pin's own inversion counts as
            // well: all ones through an inverted pin gives 0, and all zeros through an inverted
            // pin gives 1.
            const bool level = tied_high || (!constant_tie && all_ones != pins[SYNCH_DATA]->is_inverted());
            mask.tie_input_to_constant(RTMUX_B, level);
            if (pins[SYNCH_DATA]->is_connected())
                amu->disconnect_iterm(pins[SYNCH_DATA], nullptr, true);
            pins[SYNCH_DATA] = nullptr;
        }
    }

    // Which register pin each RTMUX input takes over; absent or dropped pins read their neutral constant.
    struct TAKEOVER
    {
        int input;
        unsigned pin;
        bool neutral;
    };
    CDB_ATOM_ITERM* taken[RTMUX_INPUTS] = {};
    // The neutral values make an absent control drop out of the equation. With C=0, D=0 and E=1 it
    // reduces to F, the plain data.
    for (const TAKEOVER& t :
         {TAKEOVER{RTMUX_F, DATA, false}, TAKEOVER{RTMUX_B, SYNCH_DATA, false}, TAKEOVER{RTMUX_D, SYNCH_CLEAR, false},
          TAKEOVER{RTMUX_C, SYNCH_LOAD, false}, TAKEOVER{RTMUX_E, ENABLE, true}})
    {
        CDB_ATOM_ITERM* iterm = pins[t.pin];
        if (!iterm)
        {
            // A null SYNCH_DATA beside a live SYNCH_LOAD was given its constant level above. Tying
            // B to the neutral 0 here would overwrite a level of 1.
            if (t.pin != SYNCH_DATA || !pins[SYNCH_LOAD])
                mask.tie_input_to_constant(t.input, t.neutral);
            continue;
        }
        if (iterm->is_vcc_or_gnd() && !iterm->is_connected())
        {
            mask.tie_input_to_constant(t.input, iterm->is_logical_vcc());
            continue;
        }
        // The inversion moves into the mask because the wire is connected to the LUT as not
        // inverted further down. Doing only one of the two would flip the signal.
        if (iterm->is_inverted())
            mask.invert_input(t.input);
        taken[t.input] = iterm;
    }
    // The register's output is needed only to hold the value while the enable is low. With E tied
    // to 1 the term !E&A is 0, so A can be tied off and saves an input.
    const bool reads_own_output = taken[RTMUX_E] != nullptr;
    if (!reads_own_output)
        mask.tie_input_to_constant(RTMUX_A, false);

    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    // The constraint is left off only when locations are being checked and the register's region
    // floats.
    const bool copy_constraint = no_location_check || !in_floating_region(design, m_atom);
    CDB_ATOM_NODE* lut = amu->create_lut(m_atom, fenro_rtm_new_atom_name(m_atom, "RTMUX"), mask, copy_constraint);

    const auto connect_input = [&](FENRO_AMU_CONNECTION connection, int input) {
        CDB_ATOM_ITERM* target = lut->get_input_term_by_type(DB_IPORT_DATAA + input);
        if (!target && !connection.driver_atom && !connection.load_atom)
            FENRO_INTERNAL_ERROR("!b_cnct.src_atom && !b_cnct.dst_atom");
        connection.load_atom = lut;
        connection.load_port_type = DB_IPORT_DATAA + input;
        connection.load_port_index = 0;
        connection.iterm = target;
        // Any inversion of the old pin is already in the mask.
        connection.inverted = 0;
        amu->connect_iterm(connection, true);
    };
    if (reads_own_output)
    {
        FENRO_AMU_CONNECTION own;
        own.oterm = m_q;
        own.driver_atom = m_atom;
        own.driver_port_type = m_q->get_port_type();
        own.driver_port_index = static_cast<std::uint16_t>(m_q->get_port_index());
        connect_input(own, RTMUX_A);
    }
    // Starts at B because A was wired just above. Each wire is first taken off the register, and
    // `old` then carries its driver over to the LUT input.
    for (int input = RTMUX_B; input < RTMUX_INPUTS; ++input)
    {
        CDB_ATOM_ITERM* iterm = taken[input];
        if (!iterm)
            continue;
        FENRO_AMU_CONNECTION old;
        amu->disconnect_iterm(iterm, &old, input != RTMUX_F);
        connect_input(old, input);
    }
    // The data input has to be free before the LUT output takes it. The loop above releases it
    // only if the data wire was among those taken over.
    CDB_ATOM_ITERM* data = m_atom->get_input_term_by_type(DB_IPORT_DATA_IN);
    if (data && data->is_connected())
        amu->disconnect_iterm(data, nullptr, false);
    CDB_ATOM_OTERM* lut_out = lut->get_output_term_by_type(DB_OPORT_COMB_OUT);
    FENRO_AMU_CONNECTION feed;
    feed.oterm = lut_out;
    feed.driver_atom = lut;
    feed.driver_port_type = lut_out->get_port_type();
    feed.load_atom = m_atom;
    feed.load_port_type = DB_IPORT_DATA_IN;
    feed.iterm = data;
    amu->connect_iterm(feed, true);

    // The LUT sits where the register sits.
    int x = -1;
    int y = -1;
    // A register without a location is accepted only before APL placement, since in the other
    // strategies the LUT needs its coordinates.
    if (design->get_strategy() != FENRO_STRATEGY_PRE_APL_BLE && !m_atom->get_eplace_location(x, y))
        FENRO_INTERNAL_ERROR("found");
    const int lab = fenro_rtm_lab_of(m_atom);
    if (lab != -1)
    {
        amu->set_location(lut, -1, static_cast<float>(x), static_cast<float>(y), false);
        amu->add_atom_to_lab(lut, lab, -1, -1);
    }
    else
    {
        design->set_atom_xy(lut, x, y, true);
        amu->anno_node(lut, true, true, false, false);
    }
    return lut;
}

// Turns the register's synchronous controls into logic and tries to fold that logic into one of
// the LUTs feeding it. `merged` tells whether the returned LUT is such a combined one. A null
// result with `built` set means that exchanging the two data wires was enough and no LUT was
// needed.
CDB_ATOM_NODE* FENRO_RTM_FLOP::BuildDemuxLut(const CDB_ATOM_OTERM* driver, bool& built, bool& merged, int driver_id,
                                             int domain, const FENRO_RTM_HINTS& hints, bool no_location_check)
{
    CDB_ATOM_ITERM* sources[MAX_INPUT_PINS] = {};
    std::copy(std::begin(m_pins), std::end(m_pins), std::begin(sources));
    const unsigned demux_pin = demux_pin_of(m_pins, driver);
    const bool has_sload = m_pins[SYNCH_LOAD] != nullptr;
    // Either there is a load signal to fold in, or the driver feeds a pin that can be rebuilt as
    // data logic. Clock and asynchronous clear cannot: they act on the register directly and not
    // through the value it samples.
    if (!((has_sload || demux_pin != 0) && demux_pin != CLOCK && demux_pin != ASYNCH_CLEAR &&
          (demux_pin == 0 || m_pins[demux_pin] != nullptr)))
        FENRO_INTERNAL_ERROR("ok && demux_pin != CLOCK && demux_pin != ASYNCH_CLEAR && m_pins[demux_pin] != nullptr");
    built = true;
    merged = false;
    // MakeRtmuxLut clears entries of this copy, while m_pins still names every pin of the register
    // for the check made before merging.
    CDB_ATOM_ITERM* pins[MAX_INPUT_PINS] = {};
    std::copy(std::begin(m_pins), std::end(m_pins), std::begin(pins));

    // Source LUTs that may absorb the RTMUX.
    CDB_ATOM_NODE* merge_candidates[MAX_INPUT_PINS] = {};
    const FENRO_DONT_TOUCH_QUERY query{.op = 5,
                                       .check_placer_fixed = true,
                                       .check_a2c = true,
                                       .check_kelo = true,
                                       .check_flag5 = true,
                                       .strict_timing = true};
    // The source LUTs must be noted now, because building the multiplexer takes the wires off
    // these pins. Extended LUTs, chain cells and protected atoms are not candidates.
    for (unsigned pin = 0; pin < MAX_INPUT_PINS; ++pin)
    {
        if (pin == CLOCK || pin == ASYNCH_CLEAR || !source_of(pins[pin]))
            continue;
        CDB_ATOM_NODE* atom = pins[pin]->get_source()->get_my_node();
        if (atom->is_lcell_comb() && !atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT) && !is_lcell_part_of_a_chain(atom) &&
            !FENRO_DESIGN::Get()->is_dont_touch(atom, query, nullptr, nullptr))
            merge_candidates[pin] = atom;
    }

    // A register that always loads: SYNCH_DATA is its data.
    if (has_sload && pins[SYNCH_LOAD]->is_logical_vcc())
    {
        FENRO_AMU* amu = FENRO_AMU::Get();
        CDB_ATOM_ITERM* data = m_atom->get_input_term_by_type(DB_IPORT_DATA_IN);
        CDB_ATOM_ITERM* sdata = m_atom->get_input_term_by_type(DB_IPORT_SDATA);
        FENRO_AMU_CONNECTION old_data;
        FENRO_AMU_CONNECTION old_sdata;
        // Both wires are taken off before either is put back, as each goes to the pin the other
        // one occupied.
        amu->disconnect_iterm(data, &old_data, false);
        amu->disconnect_iterm(sdata, &old_sdata, false);
        const auto connect_onto = [amu](FENRO_AMU_CONNECTION connection, CDB_ATOM_ITERM* iterm) {
            // A pin that had no driver leaves its counterpart open.
            if (!connection.oterm)
                return;
            connection.iterm = iterm;
            connection.load_port_type = iterm->get_port_type();
            amu->connect_iterm(connection, true);
        };
        connect_onto(old_sdata, data);
        connect_onto(old_data, sdata);
        // SYNCH_LOAD no longer selects anything: it reads low from here on.
        FENRO_AMU_CONNECTION old_sload;
        amu->disconnect_iterm(pins[SYNCH_LOAD], &old_sload, true);
        // Nothing but the load had to go, so the exchange completes the job.
        if (demux_pin == 0)
            return nullptr;
        // The data pin now carries the wire that came from SYNCH_DATA, so the merge candidate
        // moves along with it. The load pair is cleared because it no longer takes part.
        pins[DATA] = data->is_connected() ? data : nullptr;
        merge_candidates[DATA] = data->is_connected() ? merge_candidates[SYNCH_DATA] : nullptr;
        pins[SYNCH_DATA] = pins[SYNCH_LOAD] = nullptr;
    }

    CDB_ATOM_NODE* result = MakeRtmuxLut(pins, demux_pin, no_location_check);
    const auto try_merge = [&](unsigned pin) {
        // A source LUT can be folded in only if the multiplexer really took over its pin. A
        // control pin that is still connected stayed on the register, so its source is not an
        // input of the new LUT.
        if (!merge_candidates[pin] || !(pin == DATA || !m_pins[pin] || !m_pins[pin]->is_connected()))
            return false;
        if (fenro_rtm_hints_active(hints) && m_q_margin >= m_input_margin)
            hints->add_pending_merge_driver(merge_candidates[pin]);
        CDB_ATOM_NODE* lut = BuildMergeLut(merge_candidates[pin], result, driver_id, domain, hints);
        if (!lut)
            return false;
        merged = true;
        result = lut;
        return true;
    };
    // When the costs are known the critical pin is tried first, since a merge there removes a LUT
    // level from the slowest path. MAX_INPUT_PINS stands for no critical pin and fails the range
    // test.
    const unsigned crit = test(COST_KNOWN) ? static_cast<unsigned>(m_crit_pin) : static_cast<unsigned>(MAX_INPUT_PINS);
    bool done = crit < MAX_INPUT_PINS && try_merge(crit);
    // Stops at the first merge that succeeds, so at most one source LUT is absorbed. The critical
    // pin is skipped because it has had its turn.
    for (unsigned pin = 0; pin < MAX_INPUT_PINS && !done; ++pin)
        if (pin != CLOCK && pin != ASYNCH_CLEAR && pin != crit)
            done = try_merge(pin);
    return result;
}

// Returns null without a change if the driver feeds no control pin and there is no load signal.
// Otherwise the register is marked as modified even when no LUT comes back, because its data wires
// were exchanged.
CDB_ATOM_NODE* FENRO_RTM_FLOP::DemuxControl(const CDB_ATOM_OTERM* driver, bool& merged, bool no_location_check,
                                            int driver_id, int domain, const FENRO_RTM_HINTS& hints)
{
    merged = false;
    const unsigned demux_pin = demux_pin_of(m_pins, driver);
    if (!m_pins[SYNCH_LOAD] && demux_pin == 0)
        return nullptr;
    // The pin table still describes the register as it was before the rebuild, so it must not be
    // used for a second one.
    if (is_modified())
        FENRO_INTERNAL_ERROR("!m_is_modified");
    bool built = false;
    CDB_ATOM_NODE* lut = BuildDemuxLut(driver, built, merged, driver_id, domain, hints, no_location_check);
    set(MODIFIED, built);
    return lut;
}

// Finds the driver whose pin has to be demultiplexed to satisfy the mask, where bit n stands for
// pin n. The outermost control is tested first, since rebuilding it takes the inner ones along.
const CDB_ATOM_OTERM* FENRO_RTM_FLOP::DemuxDriverOfMask(unsigned mask) const
{
    const auto pin_mask = [](std::initializer_list<unsigned> pins) {
        unsigned bits = 0;
        for (const unsigned pin : pins)
            bits |= 1U << pin;
        return bits;
    };
    if ((mask & pin_mask({ENABLE})) != 0 && m_pins[ENABLE])
        return source_of(m_pins[ENABLE]);
    // A mask that names ENABLE also reaches this case. If the register has no enable but does have
    // a clear, the clear must go into the logic too, or the register would still differ from those
    // that had both rebuilt.
    if ((mask & pin_mask({SYNCH_CLEAR, ENABLE})) != 0 && m_pins[SYNCH_CLEAR])
        return source_of(m_pins[SYNCH_CLEAR]);
    // Only the load is left to fold in. The data driver is returned in its place, and DemuxControl
    // proceeds on the strength of the load signal even if that driver feeds no control pin.
    if ((mask & pin_mask({DATA, SYNCH_DATA, SYNCH_CLEAR, SYNCH_LOAD, ENABLE})) != 0 && m_pins[SYNCH_LOAD])
        return source_of(m_pins[DATA]);
    return nullptr;
}

CDB_ATOM_NODE* FENRO_RTM_FLOP::DemuxControlInput(unsigned mask, bool& merged, bool no_location_check, int driver_id,
                                                 int domain, const FENRO_RTM_HINTS& hints)
{
    merged = false;
    const CDB_ATOM_OTERM* driver = DemuxDriverOfMask(mask);
    // Without a driver the register stays as it is and the caller sees a null LUT.
    return driver ? DemuxControl(driver, merged, no_location_check, driver_id, domain, hints) : nullptr;
}

// Demultiplexes one register, chosen either by a mask of pins or by a driver, but not by both.
// True with a null `created` means that no LUT had to be built. `created` is also filled in when
// the result is false, so it does not signal success by itself.
bool FENRO_RETIME::DemuxFlop(FENRO_RTM_FLOP* flop, const CDB_ATOM_OTERM* driver, unsigned mask, bool legalize,
                             CDB_ATOM_NODE*& created, bool& merged, FENRO_RTM_STATE<CDB_ATOM_NODE*>& state)
{
    created = nullptr;
    merged = false;
    // A control that comes straight from a black box or a port is not pulled into logic. This is
    // tested before anything changes.
    for (unsigned pin = ASYNCH_CLEAR; pin >= SYNCH_DATA; --pin)
        if (const CDB_ATOM_OTERM* source = source_of(flop->m_pins[pin]);
            source && is_hierarchy_boundary(source->get_my_node()))
            return false;
    if (mask != 0 && driver != nullptr)
        FENRO_INTERNAL_ERROR("demux_mask == 0 || demux_driver == nullptr");
    if (mask == 0 && !flop->GetDrivenControlPin(driver, nullptr))
        return true;
    // Comes after the test above, so that switching demultiplexing off refuses only the registers
    // that need it.
    if (disable_demux)
        return false;
    const int domain = m_flop_mgr->GetFlopDomain(flop->m_atom);
    CDB_ATOM_NODE* lut =
        mask != 0
            ? flop->DemuxControlInput(mask, merged, !m_check_location_constraints, state.m_driver_id, domain, m_hints)
            : flop->DemuxControl(driver, merged, !m_check_location_constraints, state.m_driver_id, domain, m_hints);
    if (lut)
        m_flop_mgr->AddAtom(flop->m_atom);
    // With a frozen LUT count a new LUT is acceptable only if it was merged with an existing one,
    // because a separate one would raise the count.
    const bool ok = !(m_freeze_lut_count && lut && !merged);
    created = lut;
    if (!ok || !lut)
        return ok;

    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    int lab = flop->m_lab;
    // Without legalization the LAB recorded for the register is used. With it, the LAB is looked
    // up again, which needs both the facade and the LAB manager.
    if (legalize)
    {
        if (!design->get_vpr_facade() || !design->get_lab_mgr())
            return ok;
        lab = fenro_rtm_lab_of(flop->m_atom);
    }
    if (lab == -1)
        return ok;
    float x = 0.0f;
    float y = 0.0f;
    if (!design->get_lab_mgr()->get_lab_location(lab, x, y))
        FENRO_INTERNAL_ERROR("found");
    FENRO_AMU* amu = FENRO_AMU::Get();
    amu->set_location(lut, -1, x, y, false);
    amu->add_atom_to_lab(lut, lab, -1, -1);
    if (!legalize)
        return ok;
    if (FENRO_RTM_LAB_LEGALIZER(m_legal_max_moves, reference_wns_map).legalize(lab))
        return true;
    // The second attempt takes the register out of the LAB and adds it again without a fixed
    // position, which gives the legalizer more freedom.
    if (!m_demux_recover)
        return false;
    amu->anno_node(flop->m_atom, true, true, false, false);
    amu->remove_from_lab(flop->m_atom);
    amu->add_atom_to_lab(flop->m_atom, lab, -1, -1);
    return FENRO_RTM_LAB_LEGALIZER(m_legal_max_moves, reference_wns_map).legalize(lab);
}

// Demultiplexes the register and, if the multiplexer became a LUT of its own, moves the register
// back across it. Afterwards the register is at the driver again, ready to move across that.
// `second_driver` names the output being crossed when the rebuild is chosen by mask and `driver`
// is null.
bool FENRO_RETIME::Demux(const CDB_ATOM_OTERM* driver, unsigned mask, FENRO_RTM_FLOP* flop,
                         FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, CDB_ATOM_NODE*& created, bool& merged,
                         const CDB_ATOM_OTERM* second_driver)
{
    bool ok = DemuxFlop(flop, driver, mask, false, created, merged, state);
    const CDB_ATOM_OTERM* effective = driver ? driver : second_driver;
    if (!effective)
        FENRO_INTERNAL_ERROR("driver != nullptr");
    FENRO_AMU* amu = FENRO_AMU::Get();
    if (ok && merged && !amu->is_deleted_node(effective->get_my_node()))
    {
        // The demux logic went into a new LUT beside the driver, which stays: the register still has to move
        // across that LUT, and only while the LUT reads the output being moved across.
        merged = false;
        if (second_driver)
            ok = std::any_of(created->iterms().begin(), created->iterms().end(), [&](const CDB_ATOM_ITERM* iterm) {
                return iterm->get_source(CDB_TRAVERSE::FLATTEN) == second_driver;
            });
    }
    if (!ok)
        return false;
    // If the logic was merged into the driver, or nothing was built, the register already sits
    // where it should. A constant LUT has no input worth a register.
    if (!created || merged || is_constant_lut(created, nullptr))
        return true;

    std::vector<CDB_ATOM_NODE*> registers;
    if (!BypassFlopBackward(flop, state, created->get_output_term_by_type(DB_OPORT_COMB_OUT), false, false, &registers,
                            nullptr, nullptr, nullptr, flop))
        return false;
    // Outside a LAB there is no placement to repair.
    const int lab = fenro_rtm_lab_of(created);
    if (lab == -1)
        return true;

    // The register on the driver's own wire stays at the driver, out of the LAB: the move takes it across the
    // driver next.
    const auto skip = std::find_if(registers.begin(), registers.end(), [&](const CDB_ATOM_NODE* reg) {
        const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_IPORT_DATA_IN);
        return data && data->get_source() == effective;
    });
    if (skip == registers.end())
        FENRO_INTERNAL_ERROR("skip_ff != nullptr");
    CDB_ATOM_NODE* skip_ff = *skip;
    amu->anno_node(skip_ff, true, true, false, false);
    amu->remove_from_lab(skip_ff);
    if (m_fix_skip_ff)
        amu->set_anno_delta(skip_ff->get_input_term_by_type(DB_IPORT_DATA_IN), -500, 0);
    float x = -1.0f;
    float y = -1.0f;
    // The register goes to the driver's position, which must therefore be known.
    if (!effective->get_my_node()->get_eplace_location(x, y))
        FENRO_INTERNAL_ERROR("found");
    amu->set_location(skip_ff, -1, x, y, true);
    if (!amu->in_vcm_mode() && amu->is_tracking_enabled())
        amu->ctree()->push_change(
            std::make_unique<FENRO_CTREE_ANNO_RECORD>(created, nullptr, true, true, false, false));
    amu->annotate_edges(created, true, true, nullptr);
    // Legalized last, when the register bound for the driver no longer takes up room in the LAB.
    return FENRO_RTM_LAB_LEGALIZER(m_legal_max_moves, reference_wns_map).legalize(lab);
}

// Returns null for an atom that is not a register. A missing or expired record is replaced by a
// new one, so callers that expect a register only need to test the result.
FENRO_RTM_FLOP* FENRO_RETIME::live_record(CDB_ATOM_NODE* reg)
{
    FENRO_RTM_FLOP* flop = reg->is_ff() ? m_flop_mgr->GetFlop(reg) : nullptr;
    if (reg->is_ff() && !FENRO_RTM_FLOP::IsLive(flop))
        flop = m_flop_mgr->CreateFlop(reg);
    return flop;
}

// Makes the registers at one output alike and returns the one that now plays the part of
// `reference`. It first merges those that already match, then demultiplexes one representative of
// each remaining group with the same mask. Null means failure, possibly after some groups were
// rebuilt, so the caller has to give up the whole move.
FENRO_RTM_FLOP* FENRO_RETIME::DemuxFanout(FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, unsigned mask,
                                          FENRO_RTM_FLOP* reference, CDB_ATOM_OTERM* driver,
                                          CDB_ATOM_OTERM** new_driver)
{
    if (mask == 0)
        return reference;
    const bool sum = driver->is_used_as(DB_SUM_OUT);
    const std::vector<FENRO_RTM_FLOP*>& recorded = state.get_rtm_flop(driver);
    // A single register has nothing to be made equal to, unless all are to be demultiplexed or the
    // output is a carry sum.
    if (!m_demux_all && !sum && recorded.size() <= 1)
        return reference;

    // Each register once, in fanout order; a carry sum output is read from the netlist.
    std::vector<FENRO_RTM_FLOP*> members;
    const auto add_member = [&](FENRO_RTM_FLOP* flop) {
        if (std::find(members.begin(), members.end(), flop) == members.end())
            members.push_back(flop);
    };
    if (sum)
    {
        for (CDB_ATOM_ITERM* load : driver->fanout(CDB_TRAVERSE::FLATTEN))
        {
            FENRO_RTM_FLOP* flop = live_record(load->get_my_node());
            if (!FENRO_RTM_FLOP::IsLive(flop) || !flop->is_valid())
                FENRO_INTERNAL_ERROR("!FENRO_RTM_FLOP::IsExpired(rtm_flop)");
            add_member(flop);
        }
        // The netlist may show fewer registers than were recorded, as some can have been merged
        // since, but not more. The reference must still be among them.
        const bool found_orig = std::find(members.begin(), members.end(), reference) != members.end();
        if (!(found_orig && members.size() <= recorded.size()))
            FENRO_INTERNAL_ERROR("found_orig && (real_ffs.size() <= state_fanouts.size())");
    }
    else
        for (FENRO_RTM_FLOP* flop : recorded)
            add_member(flop);

    // Groups of registers that are alike: each joins the first group whose representative it matches.
    std::vector<FENRO_RTM_FLOP*> groups{reference};
    // The reference opens the first group and so remains a representative. If a matches the
    // reference and b does not, a is merged into the reference and the groups become reference and
    // b.
    for (FENRO_RTM_FLOP* flop : members)
    {
        if (std::find(groups.begin(), groups.end(), flop) != groups.end())
            continue;
        bool joined = false;
        for (const FENRO_RTM_FLOP* representative : groups)
        {
            bool demuxable = false;
            unsigned mismatch = 0;
            if (flop->IsCompatible(*representative, false, false, demuxable, mismatch, m_check_location_constraints))
            {
                MergeFlops(representative->m_atom, flop->m_atom);
                joined = true;
                break;
            }
        }
        if (!joined)
            groups.push_back(flop);
    }
    // After merging, only the reference is left and no control logic has to be rebuilt.
    if (!m_demux_all && !sum && groups.size() == 1)
        return reference;

    FENRO_AMU* amu = FENRO_AMU::Get();
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FENRO_RTM_FLOP* result = nullptr;
    for (FENRO_RTM_FLOP* representative : groups)
    {
        // The LAB is tested before the representative is touched, because the rebuild would change
        // its contents.
        const int lab = fenro_rtm_lab_of(representative->m_atom);
        if (lab != -1 && design->is_unmodifiable_lab(lab))
            return nullptr;
        CDB_ATOM_NODE* created = nullptr;
        bool merged = false;
        if (!Demux(nullptr, mask, representative, state, created, merged, driver))
            return nullptr;
        // The driver was absorbed into the new LUT and deleted. The new LUT's output takes its
        // place for the rest of this function and, through `new_driver`, for the caller.
        if (m_demux_all && groups.size() == 1 && merged && amu->is_deleted_node(driver->get_my_node()))
        {
            driver = created->get_output_term_by_type(DB_OPORT_COMB_OUT);
            if (new_driver)
                *new_driver = driver;
        }
        if (amu->is_deleted_node(driver->get_my_node()))
            FENRO_INTERNAL_ERROR("!FENRO_AMU::Get()->is_deleted_node(driver->get_my_node())");
        // The other groups are rebuilt for their effect only, and the result comes from the
        // reference's group.
        if (representative != reference)
            continue;
        if (!created)
        {
            result = reference;
            continue;
        }
        // The register that now carries the reference's role: the one at the driver that feeds the new LUT.
        for (CDB_ATOM_ITERM* load : driver->fanout(CDB_TRAVERSE::FLATTEN))
        {
            CDB_ATOM_NODE* reg = load->get_my_node();
            if (!reg->is_ff())
                FENRO_INTERNAL_ERROR("driver_node->is_ff()");
            // Demux left one register on the driver's wire in front of the new LUT. It is
            // recognised by its output feeding that LUT.
            const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(DB_OPORT_Q);
            const bool feeds_created =
                q && std::any_of(q->fanout().begin(), q->fanout().end(),
                                 [&](const CDB_ATOM_ITERM* fed) { return fed->get_my_node() == created; });
            if (feeds_created)
                result = live_record(reg);
            else if (m_demux_all && groups.size() == 1 && merged)
            {
                // After a merge the register sits behind the combined LUT and does not feed it, so
                // the load of the new driver is taken instead.
                if (FENRO_RTM_FLOP::IsExpired(reference))
                    FENRO_INTERNAL_ERROR("!FENRO_RTM_FLOP::IsExpired(orig_rtm_flop)");
                result = live_record(reg);
            }
            if (FENRO_RTM_FLOP::IsLive(result))
                break;
        }
    }
    if (!FENRO_RTM_FLOP::IsLive(result))
        FENRO_INTERNAL_ERROR("!FENRO_RTM_FLOP::IsExpired(new_orig_flop)");
    return result;
}
