/*
 * Keeps a log of register moves across LUTs that can be taken back, and turns the accepted ones
 * into hints for the host's hint manager. The recording calls change the maps at once and push a
 * matching withdrawal onto m_pending. After that, rollback runs the withdrawals and accept
 * discards them, so a move stays open until one of the two is called. write_hints takes back
 * whatever is still open, then reports forward moves per LUT output and backward moves per step.
 * The recorded creations and bypass pairs decide which register names stand for the fanout.
 */
#include "fitter/fenro/h/fenro_irtm_hint_manager.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_keys.h"
#include "fitter/fenro/h/fenro_msg_debug.h"

#include "host/fitcc/h/fitter_substage_verifier.h"
#include "host/fitcc/h/rtm_fv_hint_manager.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_register_bypass.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"

#include <algorithm>
#include <tuple>

namespace
{
// The verifier's substage and the compilation stage it belongs to.
constexpr int HINT_FINALIZE_STAGE = 5;

const std::string& hint_name_of(const CDB_ATOM_NODE* atom)
{
    return atom->get_string_hpath();
}

// The LUT output a move across the LUT is recorded on: the combinational output when it has loads, else
// the sum output; null for neither.
const CDB_ATOM_OTERM* hint_recorded_output(const CDB_ATOM_NODE* lut)
{
    for (const int port : {DB_OPORT_COMB_OUT, DB_SUM_OUT})
        if (const CDB_ATOM_OTERM* output = lut->get_output_term_by_type(port); output && output->has_fanout())
            return output;
    return nullptr;
}
} // namespace

// Mixes the output's address with the step, so that the steps of one output normally hash apart;
// the comparison of the full pair still decides a match.
std::size_t IRTM_HINT_MANAGER::GOLDEN_KEY_HASH::operator()(const GOLDEN_KEY& key) const
{
    return std::hash<const void*>()(key.first) * 31 + std::hash<int>()(key.second);
}

IRTM_HINT_MANAGER::IRTM_HINT_MANAGER()
{
    // With the key off, neither the verifier nor the host manager is fetched; the recording calls
    // and write_hints test is_enabled before they do anything.
    if (!FENRO_KEYS::FINALIZE_RTM_VERIFICATION.read())
        return;
    m_verifier = std::make_unique<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER>("retime", "finalize", HINT_FINALIZE_STAGE);
    m_host = FITTER::FFV::RTM_FV_HINT_MANAGER::get_instance();
}

IRTM_HINT_MANAGER::~IRTM_HINT_MANAGER()
{
    // The verification of the substage closes before the records go.
    m_verifier.reset();
}

bool IRTM_HINT_MANAGER::is_enabled() const
{
    return m_host != nullptr && m_host->is_enabled();
}

void IRTM_HINT_MANAGER::record_atom_creation(const CDB_ATOM_NODE* atom)
{
    if (!is_enabled())
        return;
    const std::string& name = hint_name_of(atom);
    m_created_names.insert(name);
    // The name is captured by value, so the withdrawal needs nothing from the atom, which may have
    // been deleted by the time it runs.
    m_pending.emplace_back([this, name] { m_created_names.erase(name); });
}

// Pairs a kelo register about to go with its kelo neighbours: the one feeding its data input for a
// backward move, the ones loading its Q for a forward move. It reads live connections, so it has
// to run before the register is disconnected or deleted.
void IRTM_HINT_MANAGER::record_flop_bypass(const CDB_ATOM_NODE* reg, bool forward)
{
    if (!is_enabled() || !CUT_ATOM_UTIL::is_kelo_marked_reg(reg))
        return;
    if (!forward)
    {
        const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_IPORT_DATA_IN);
        const CDB_ATOM_OTERM* source = data ? data->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        if (source != nullptr && CUT_ATOM_UTIL::is_kelo_marked_reg(source->get_my_node()))
            record_bypass_pair(reg, source->get_my_node());
        return;
    }
    if (const CDB_ATOM_OTERM* output = reg->get_output_term_by_type(DB_OPORT_Q))
        for (const CDB_ATOM_ITERM* load : output->fanout(CDB_TRAVERSE::LOCAL))
            if (CUT_ATOM_UTIL::is_kelo_marked_reg(load->get_my_node()))
                record_bypass_pair(reg, load->get_my_node());
}

void IRTM_HINT_MANAGER::record_bypass_pair(const CDB_ATOM_NODE* bypassed, const CDB_ATOM_NODE* neighbour)
{
    const std::string& key = hint_name_of(neighbour);
    // The key is the neighbour that stays and the value lists the registers bypassed next to it,
    // because append_golden_names walks from a surviving name back to the bypassed ones.
    m_bypass_map[key].push_back(hint_name_of(bypassed));
    m_pending.emplace_back([this, key] { m_bypass_map.erase(key); });
}

// Keeps a signed net count per LUT output: forward adds 1, backward subtracts 1. Two backward
// moves and one forward move take it through -1, -2 and back to -1. LUTs whose outputs have no
// loads are skipped; an atom that is not a combinational cell is an internal error.
void IRTM_HINT_MANAGER::record_retiming_move(std::span<CDB_ATOM_NODE* const> luts, bool forward)
{
    if (!is_enabled())
        return;
    for (const CDB_ATOM_NODE* lut : luts)
    {
        if (!lut->is_lcell_comb())
            FENRO_INTERNAL_ERROR("atom->is_lcell_comb()");
        const CDB_ATOM_OTERM* output = hint_recorded_output(lut);
        if (output == nullptr)
            continue;
        // The sequence number is given at the first move of an output and kept by later ones;
        // write_hints sorts by it.
        const auto [entry, inserted] = m_hint_map.try_emplace(output, HINT{0, m_next_sequence});
        if (inserted)
            ++m_next_sequence;
        const int delta = forward ? 1 : -1;
        entry->second.move_count += delta;
        // The step is the count after this move, so the first backward move from zero saves its
        // points under -1 and the second under -2, which are the steps write_hints looks up.
        if (!forward)
            save_golden_points(output, entry->second.move_count);
        m_pending.emplace_back([this, output, delta] {
            const auto found = m_hint_map.find(output);
            if (found == m_hint_map.end())
                FENRO_INTERNAL_ERROR("iter != m_hint_map.end()");
            found->second.move_count -= delta;
            // An entry back at zero is dropped, so an output that is moved again later gets a new
            // sequence number.
            if (found->second.move_count == 0)
                m_hint_map.erase(found);
        });
    }
}

void IRTM_HINT_MANAGER::save_golden_points(const CDB_ATOM_OTERM* output, int step)
{
    const GOLDEN_KEY key{output, step};
    // The first snapshot of a step wins. If the count goes -1, 0, -1, the second arrival at -1
    // keeps the old points and queues no withdrawal, so taking it back leaves the earlier snapshot
    // alone.
    if (!output->get_my_node()->is_lcell_comb() || m_golden_points.contains(key))
        return;
    std::vector<GOLDEN_POINT> points;
    for (const CDB_ATOM_ITERM* load : output->fanout(CDB_TRAVERSE::FLATTEN))
    {
        const CDB_ATOM_NODE* atom = load->get_my_node();
        // Loads recorded as created by a move are left out, since a golden point has to name an
        // atom that was there before.
        if (!m_created_names.contains(hint_name_of(atom)))
            points.push_back(GOLDEN_POINT{hint_name_of(atom), static_cast<int>(atom->get_id())});
    }
    // Nothing is stored for an empty list, and no withdrawal is queued either: the withdrawal
    // treats a missing key as an internal error.
    if (points.empty())
        return;
    m_golden_points.emplace(key, std::move(points));
    m_pending.emplace_back([this, key] {
        if (m_golden_points.erase(key) == 0)
            FENRO_INTERNAL_ERROR("iter != m_golden_points.end()");
    });
}

void IRTM_HINT_MANAGER::rollback()
{
    // Withdrawals run newest first, the reverse of the recording order. Two open backward moves on
    // a new output go from -2 to -1 to 0, where the entry disappears.
    while (!m_pending.empty())
    {
        // A withdrawal leaves the list before it runs: it may not outlive its own call.
        const std::function<void()> withdraw = std::move(m_pending.back());
        m_pending.pop_back();
        withdraw();
    }
}

void IRTM_HINT_MANAGER::accept()
{
    // The maps already hold the records; dropping the withdrawals is what makes them permanent, as
    // a later rollback can no longer reach them.
    m_pending.clear();
}

// Finds the registers an output really reaches. Bypassed registers and LUTs created by moves are
// looked through recursively, and a branch ends at the first active register or at any other atom.
// A register reached by two paths is listed twice, which does no harm to the caller's test for an
// empty list.
void IRTM_HINT_MANAGER::collect_fanout_ff_names(const CDB_ATOM_OTERM* output, std::vector<std::string>& names) const
{
    for (const CDB_ATOM_ITERM* load : output->fanout(CDB_TRAVERSE::FLATTEN))
    {
        const CDB_ATOM_NODE* atom = load->get_my_node();
        if (atom->is_ff())
        {
            if (!cdb_is_bypassed_register(*atom))
                names.push_back(hint_name_of(atom));
            else if (const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q))
                collect_fanout_ff_names(q, names);
        }
        else if (atom->is_lcell_comb() && m_created_names.contains(hint_name_of(atom)))
        {
            if (const CDB_ATOM_OTERM* comb = atom->get_output_term_by_type(DB_OPORT_COMB_OUT))
                collect_fanout_ff_names(comb, names);
        }
    }
}

// Replaces a name by the registers bypassed next to it, and those by theirs, until names without a
// pair are left. If A is paired with B and B has no pair, B is added and A is not. The visited set
// ends the walk when pairs form a loop, and the search in names keeps duplicates out across calls.
void IRTM_HINT_MANAGER::append_golden_names(const std::string& name, std::unordered_set<std::string>& visited,
                                            std::vector<std::string>& names) const
{
    const auto paired = m_bypass_map.find(name);
    if (paired == m_bypass_map.end())
    {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        return;
    }
    for (const std::string& bypassed : paired->second)
        if (visited.insert(bypassed).second)
            append_golden_names(bypassed, visited, names);
}

void IRTM_HINT_MANAGER::write_hints()
{
    if (!is_enabled())
        return;
    // Moves that were never accepted must not be reported, so they are withdrawn before the map is
    // read.
    rollback();
    std::vector<std::tuple<const CDB_ATOM_OTERM*, int, int>> entries;
    entries.reserve(m_hint_map.size());
    for (const auto& [output, hint] : m_hint_map)
        entries.emplace_back(output, hint.move_count, hint.sequence);
    // The map is keyed by pointer, so its order says nothing about the moves; sorting gives the
    // order in which outputs were first moved.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return std::get<2>(a) < std::get<2>(b); });

    int hints = 0;
    for (const auto& [output, move_count, sequence] : entries)
    {
        const std::string& name = hint_name_of(output->get_my_node());
        if (move_count > 0)
        {
            std::vector<std::string> registers;
            collect_fanout_ff_names(output, registers);
            if (registers.empty())
                continue;
            // A count of 3 makes three pending moves, each validated on its own, yet the output
            // adds only one to the debug count.
            for (int i = 0; i < move_count; ++i)
            {
                m_host->make_pending_fwd_move(name, false);
                m_host->validate_hint_with_key(output);
            }
            ++hints;
            continue;
        }
        // Walks each step down to the net count: -2 visits -1 and -2, while 0 visits none. All
        // golden names of a step are made pending first and then validated together as one hint; a
        // step without names is passed over and the next one is still tried.
        for (int step = -1; step >= move_count; --step)
        {
            std::vector<std::string> golden;
            if (const auto points = m_golden_points.find(GOLDEN_KEY{output, step}); points != m_golden_points.end())
                for (const GOLDEN_POINT& point : points->second)
                {
                    std::unordered_set<std::string> visited;
                    append_golden_names(point.name, visited, golden);
                }
            if (golden.empty())
                continue;
            for (const std::string& golden_name : golden)
                m_host->make_pending_bwd_move(name, golden_name);
            m_host->validate_hint_with_key(output);
            ++hints;
        }
    }
    if (hints > 0)
        fenro_debug_printf("Wrote %d retiming Hints", hints);
}
