// The post-route duplication generator: which critical drivers it works on and which solutions it
// proposes for each.

#include "fitter/fenro/h/fenro_pr_mdup.h"

#include "fitter/fenro/h/fenro_alm_rot_keys.h"
#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dont_touch_query.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_pr_mdup_keys.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"

namespace
{
constexpr int AMM_OP_FITTER_FSYN_DUPLICATION = 7;

bool is_rotation_family(DEV_FAMILY_ENUM family)
{
    return family == 28 || family == 29 || family == 44 || family == 67;
}

// The key does not silence the messages when it is off; it moves them from level 2 to level 3.
int debug_level(bool on)
{
    return on ? 2 : 3;
}

// The register's own critical input reaches it inside the ALM and its output is no worse than that
// input: moving it cannot help.
bool is_bypass_reg(const CDB_ATOM_NODE* atom, const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm)
{
    // The question arises just for a register whose own input is the critical terminal. For a
    // lookup cell, or when the terminal is a load, the answer is no and the driver stays in play.
    if (!atom->is_ff() || iterm == nullptr || iterm->get_my_node() != atom || ff_cga_flag5(atom))
        return false;
    const CDB_CHIP_DB_ENTRY* entry = FENRO_DESIGN::Get()->get_chip_db_entry();
    const CDB_RE_ROUTING* routing = entry != nullptr ? entry->get_routing() : nullptr;
    // Without routing data nothing can be said about how the input is reached, so the register is
    // not treated as bypassed. A result of -1 is the case where the input has no routing element
    // of its own.
    if (routing == nullptr || routing->get_sink_re(iterm) != -1)
        return false;
    const FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    // With the output at -50 and the input at -200, -50 < -200 is false and the register counts as
    // bypassed. With the output at -200 and the input at -50 it does not. Equal values count as
    // bypassed.
    return !(tdb.get_oterm_wns(oterm) < tdb.get_iterm_wns(iterm));
}

// One kelo neighbour on either side is enough. The two sides are tested differently: a source by
// the design's own kelo query, a load by its kelo mark or by the placer's choice.
bool next_to_kelo_register(const CDB_ATOM_NODE* atom)
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    for (const CDB_ATOM_ITERM* input : atom->iterms())
        if (const CDB_ATOM_OTERM* source = input->get_source(CDB_TRAVERSE::FLATTEN);
            source != nullptr && design.is_kelo_reg(source->get_my_node()))
            return true;
    for (const CDB_ATOM_OTERM* output : atom->oterms())
        for (const CDB_ATOM_ITERM* load : output->fanout(CDB_TRAVERSE::FLATTEN))
            if (CUT_ATOM_UTIL::is_kelo_marked_reg(load->get_my_node()) || design.is_placer_kelo_ff(load->get_my_node()))
                return true;
    return false;
}
} // namespace

FENRO_PR_MDUP::FENRO_PR_MDUP()
    : m_allow_kelo_connected_atoms(FENRO_KEYS::PR_MDUP_ALLOW_KELO_CONNECTED_ATOMS.read()),
      m_msg_level(debug_level(FENRO_KEYS::PR_MDUP_DEBUG_MSG.read())),
      m_alm_rot_msg_level(debug_level(FENRO_KEYS::PR_ALM_ROT_DEBUG_MSG.read())),
      m_reg_dup_to_alm_reg(FENRO_KEYS::PR_REG_DUP_TO_ALM_REG.read()),
      m_reg_dup_to_alm_reg_fanout_threshold(FENRO_KEYS::PR_REG_DUP_TO_ALM_REG_FANOUT_THRESHOLD.read()),
      m_max_sesig_fanout(FENRO_KEYS::PR_MDUP_MAX_SESIG_FANOUT.read())
{
    const bool rotation_family = is_rotation_family(FENRO_DESIGN::Get()->get_internal_family_enum());
    const bool post_route_kelo = FENRO_DESIGN::Get()->get_strategy() == FENRO_STRATEGY_POST_ROUTE_KELO;
    // A key that is not set falls back to the argument, so both kelo solutions are on by default
    // under the post-route kelo strategy and off otherwise.
    m_reg_dup_to_kelo = FENRO_KEYS::PR_REG_DUP_TO_KELO.read_or(post_route_kelo);
    m_reg_move_to_kelo = FENRO_KEYS::PR_REG_MOVE_TO_KELO.read_or(post_route_kelo);
    // The two defaults are opposites: a rotation family gets ALM rotation without placement
    // adjustment, other families get the adjustment without rotation. Setting the keys can turn on
    // both or neither.
    m_alm_rot = FENRO_KEYS::PR_ALM_ROT.read_or(rotation_family);
    m_placement_adjustment = FENRO_KEYS::PR_PLACEMENT_ADJUSTMENT.read_or(!rotation_family);
}

// Decides whether a driver is worth working on: a new driver object accepts it, null refuses it.
// The netlist is not changed, and the first failing test gives the reason in the debug message.
std::unique_ptr<FENRO_APPLY_DRIVER> FENRO_PR_MDUP::visit_driver(FENRO_APPLY& /*engine*/, CDB_ATOM_OTERM* oterm,
                                                                const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    const auto skip = [&](const char* reason) -> std::unique_ptr<FENRO_APPLY_DRIVER> {
        if (fenro_msg_debug_enabled(m_msg_level))
            fenro_msg_debug(m_msg_level, "%s",
                            FENRO::safe_sprintf("In FENRO_PR_MDUP::visit_driver() Skipping atom %d %s due to %s",
                                                atom->get_id(), atom->get_string_hpath(), reason)
                                .c_str());
        return nullptr;
    };
    float x = 0;
    float y = 0;
    if (!atom->is_lcell_comb() && !atom->is_ff())
        return skip("!is_comb && !is_ff ");
    // The coordinates are not used afterwards; the call just shows that the atom has a location.
    if (!atom->get_eplace_location(x, y))
        return skip("get_eplace_location");
    if (is_lcell_part_of_a_chain(atom))
        return skip("is_lcell_part_of_a_chain");
    FENRO_DONT_TOUCH_QUERY query;
    query.op = AMM_OP_FITTER_FSYN_DUPLICATION;
    query.check_placer_fixed = true;
    query.check_kelo = true;
    query.check_flag5 = true;
    query.strict_timing = true;
    if (FENRO_DESIGN::Get()->is_dont_touch(atom, query, nullptr, nullptr))
        return skip("dont touch");
    if (is_bypass_reg(atom, oterm, iterm))
        return skip("is_bypass_reg");
    // With the key set, the walk over the neighbours is not made at all and atoms beside kelo
    // registers are accepted.
    if (!m_allow_kelo_connected_atoms && next_to_kelo_register(atom))
        return skip("is_kelo_reg");
    return std::make_unique<FENRO_APPLY_DRIVER>();
}

// Appends the proposals in a fixed order: kelo copy, kelo move, placement move, ALM register copy,
// ALM rotation. Nothing is tried here; each solution tests its own conditions when it is
// implemented. The solutions keep a pointer to the engine's slack map, so the engine must outlive
// them.
void FENRO_PR_MDUP::generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                             std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out)
{
    if (m_reg_dup_to_kelo)
        out.push_back(std::make_unique<FENRO_PR_KELO_DUP_SOLN>(&engine.m_wns_map, m_msg_level));
    if (m_reg_move_to_kelo)
        out.push_back(std::make_unique<FENRO_PR_KELO_MOVE_SOLN>(&engine.m_wns_map, m_msg_level));
    const CDB_ATOM_NODE* atom = driver.m_oterm->get_my_node();
    bool moves_blocked = false;
    bool reg_dup_enabled = false;
    // One scan of the inputs answers two questions: whether a synchronous clear or enable forbids
    // the placement move, and whether some input net is wide enough to justify the register copy.
    // Unconnected and global inputs count for neither.
    if (m_placement_adjustment || m_reg_dup_to_alm_reg)
        for (const CDB_ATOM_ITERM* input : atom->iterms())
        {
            const CDB_ATOM_OTERM* source = input->get_source(CDB_TRAVERSE::FLATTEN);
            if (source == nullptr || input->is_global())
                continue;
            const int fanout = source->get_number_of_fanout();
            const bool secondary = input->get_port_type() == DB_IPORT_SCLR || input->get_port_type() == DB_IPORT_ENA;
            // The limit itself is allowed: with a maximum of 50, an enable net with 50 loads
            // passes and one with 51 blocks the move.
            if (secondary && fanout > m_max_sesig_fanout)
            {
                if (fenro_msg_debug_enabled(m_msg_level))
                    fenro_msg_debug(m_msg_level, "%s",
                                    FENRO::safe_sprintf("Skipping atom %d becuase %s is driven by high fanout %d\n",
                                                        atom->get_id(), get_iterm_display_name(input), fanout)
                                        .c_str());
                // This bars the placement move alone. The break also ends the search for a wide
                // input net, so the register copy is then proposed just when an earlier input had
                // already reached the threshold.
                moves_blocked = true;
                break;
            }
            // One input at or above the threshold is enough. With a threshold of 20, fanouts of 3
            // and 20 enable the copy, while 3 and 19 do not.
            reg_dup_enabled = reg_dup_enabled || fanout >= m_reg_dup_to_alm_reg_fanout_threshold;
        }
    if (m_placement_adjustment && !moves_blocked)
        out.push_back(std::make_unique<FENRO_PR_MDUP_SOLN>(&engine.m_wns_map, m_msg_level));
    if (m_reg_dup_to_alm_reg && reg_dup_enabled)
        out.push_back(std::make_unique<FENRO_PR_REG_DUP_SOLN>(&engine.m_wns_map, m_msg_level));
    // Rotation does not depend on the input scan. Its solutions share the cache held by this
    // generator, so the generator must outlive them too.
    if (m_alm_rot)
        out.push_back(
            std::make_unique<FENRO_PR_ALM_ROT_SOLN>(&engine.m_wns_map, &m_check_move_cache, m_alm_rot_msg_level));
}
