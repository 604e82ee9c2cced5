/*
 * Runs one LUT roll through the engine and, when verification is on, compares the LUT's mask and
 * input drivers from before and after and prints whether they match.
 */
#include "fitter/fenro/h/fenro_roll_soln.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_roll2.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <utility>
#include <vector>

namespace
{

// What a roll must leave alone: the mask and the driver of every input port.
struct LUT_FUNCTION
{
    std::uint64_t mask = 0;
    std::vector<std::pair<int, const CDB_ATOM_OTERM*>> drivers;

    explicit LUT_FUNCTION(const CDB_ATOM_NODE& lut) : mask(lut.get_lutmask())
    {
        // Pairs are stored in iterms() order and compared in that order, so the same drivers on
        // the same ports listed in another order count as a change.
        for (const CDB_ATOM_ITERM* input : lut.iterms())
            drivers.emplace_back(input->get_port_type(), input->get_source());
    }
    bool operator==(const LUT_FUNCTION&) const = default;
};

} // namespace

FENRO_ROLL_SOLN::FENRO_ROLL_SOLN(FENRO_ROLL_API& engine, const FENRO_WNS_MAP& map, bool verify)
    : m_engine(engine), m_wns_map(map), m_verify(verify)
{
}

bool FENRO_ROLL_SOLN::implement()
{
    CDB_ATOM_NODE* atom = m_oterm->get_my_node();
    FENRO_DONT_TOUCH_QUERY query;
    query.op = 7;
    query.check_placer_fixed = query.check_a2c = query.check_kelo = query.check_flag5 = query.strict_timing = true;
    // The query runs only when m_verify is set, and its answer gates the message alone: the roll
    // goes ahead and its result is returned whatever the check finds.
    const bool verify = m_verify && !FENRO_DESIGN::Get()->is_dont_touch(atom, query, nullptr, nullptr);
    const LUT_FUNCTION before(*atom);
    const bool result = m_engine.roll(atom, m_wns_map);
    if (verify)
        fenro_debug_printf(LUT_FUNCTION(*atom) == before ? "ROLL verify: LUT %d keeps its function"
                                                         : "** ROLL verify: LUT %d changed its function",
                           static_cast<int>(atom->get_id()));
    return result;
}
