// AIC inference, the algorithm and its placement-time flow: per LAB the least critical LUTs whose logic fits
// the AIC logic module are chosen (alone, as a pair of small LUTs, or absorbing the LUT that feeds them),
// then rewritten, and with real modules their output registers may move into the module's register sites.

#include "fitter/fenro/h/fenro_aic_infer.h"
#include "fitter/fenro/h/fenro_aic.h"
#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dont_touch_query.h"
#include "fitter/fenro/h/fenro_entry.h"
#include "fitter/fenro/h/fenro_gid_location.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/fenro/resyn/fenro_aic_error.h"
#include "host/core/h/gen_profile.h"
#include "host/device/h/dev_constants.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/netlist/h/hdb_cap_assignment_maker.h"
#include "host/timing/h/sta.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <unordered_set>

namespace
{

constexpr FENRO_DONT_TOUCH_QUERY AIC_DONT_TOUCH{.op = 42, .strict_timing = true};

bool is_aic_family(DEV_FAMILY_ENUM family)
{
    return family == DEV_FAMILY_JW_LITE || family == DEV_FAMILY_JW || family == DEV_FAMILY_JEXOR ||
           family == DEV_FAMILY_SOLWENN_LITE;
}

CDB_ATOM_NETLIST* netlist()
{
    return FENRO_DESIGN::Get()->get_atom_netlist();
}

// Works on rounded placer coordinates, so 0 means the same rounded position and says nothing about
// the place within it.
int manhattan_distance(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b)
{
    const auto [ax, ay] = aic_rounded_placer_xy(a);
    const auto [bx, by] = aic_rounded_placer_xy(b);
    return std::abs(ax - bx) + std::abs(ay - by);
}

// Bit length: 0 for 0, 1 for 1, 2 for 2 and 3, 3 for 4 to 7, ...
std::size_t bit_length(long value)
{
    std::size_t length = 0;
    for (unsigned long v = value > 0 ? static_cast<unsigned long>(value) : 0; v != 0; v >>= 1)
        ++length;
    return length;
}

// The scope of one AIC run: profiling switched on for its bin, then gated as the phase's own bins are.
class AIC_PROFILE_SCOPE
{
public:
    AIC_PROFILE_SCOPE()
        : m_on(false), m_opened((GEN_PROFILE_BINS::open_with_tag("FENRO", "AIC Inference", 0x7fffffff, nullptr), true)),
          m_gate(FENRO_KEYS::DISABLE_PROFILE_BINS.read_or(fenro_disable_profile_bins_default()))
    {
    }
    ~AIC_PROFILE_SCOPE() { GEN_PROFILE_BINS::close("AIC Inference"); }
    AIC_PROFILE_SCOPE(const AIC_PROFILE_SCOPE&) = delete;
    AIC_PROFILE_SCOPE& operator=(const AIC_PROFILE_SCOPE&) = delete;

private:
    // Declaration order matters here: members are initialised top to bottom, so m_on exists before
    // the bin opens and m_gate comes after it. The comma expression lets the open call run inside
    // the initialiser of m_opened. The destructor body closes the bin before these members are
    // destroyed.
    GEN_PROFILE_PROFILING_ON_OFF m_on;
    bool m_opened;
    GEN_PROFILE_PROFILING_ON_OFF m_gate;
};

} // namespace

// Counts slots 1 and 2 of the half; slot 0 does not count as a register.
int FENRO_AIC::ALM_SLOTS::num_registers(int half) const
{
    const auto& slots = halves[static_cast<std::size_t>(half)];
    return (slots[1] != nullptr ? 1 : 0) + (slots[2] != nullptr ? 1 : 0);
}

// Slot 1 wins over slot 2, and null means that the half holds no register.
CDB_ATOM_NODE* FENRO_AIC::ALM_SLOTS::first_register(int half) const
{
    const auto& slots = halves[static_cast<std::size_t>(half)];
    return slots[1] != nullptr ? slots[1] : slots[2];
}

FENRO_AIC::FENRO_AIC(FENRO_STGY* stgy)
    : FENRO_ALGORITHM_BASE(stgy, TDC_INCR_WNS_DOMAIN{}, "aic"), m_manager(std::make_unique<AIC_MANAGER>()),
      m_is_aic(std::make_unique<AMM_ATOM_ATTR_SPARSE<int>>("is_aic", nullptr)),
      m_ram_dsp_aic(std::make_unique<AMM_ATOM_ATTR_SPARSE<int>>("ram_dsp_aic", nullptr))
{
    // The keys are read once, here, so changing a key later does not reach an object that already
    // exists.
    m_settings.verbose = FENRO_KEYS::AIC_VERBOSE.read();
    m_settings.min_margin = FENRO_KEYS::MIN_AIC_MARGIN.read();
    m_settings.min_pack_margin = FENRO_KEYS::MIN_AIC_PACK_MARGIN.read();
    m_settings.max_per_lab = FENRO_KEYS::MAX_AIC_PER_LAB.read();
    m_settings.max_ram_per_lab = FENRO_KEYS::MAX_RAM_AIC_PER_LAB.read();
    m_settings.max_dsp_per_lab = FENRO_KEYS::MAX_DSP_AIC_PER_LAB.read();
    m_settings.to_lut_121 = FENRO_KEYS::AIC_TO_LUT_121.read();
    m_settings.ignore_ff_pack = FENRO_KEYS::IGNORE_FF_AIC_PACK.read();
    m_settings.best_lab_area = FENRO_KEYS::PR_AIC_BEST_LAB_AREA.read();
    m_settings.map_to_lut = FENRO_KEYS::AIC_MAP_TO_LUT.read();
    m_settings.strict_lut = FENRO_KEYS::STRICT_AIC_LUT.read();
    m_settings.aic4_delay = FENRO_KEYS::AIC4_DELAY.read();
    m_settings.aic8_delay = FENRO_KEYS::AIC8_DELAY.read();
}

FENRO_AIC::~FENRO_AIC() = default;

// Works at two points of the flow: after the BLE placement step, and on pass 2 of the post-route
// strategy. Elsewhere it does nothing, and it returns true on each path, so a disabled key or
// another device family does not look like a failure.
bool FENRO_AIC::Run()
{
    if (!FENRO_KEYS::ENABLE_AIC.read() || !is_aic_family(FENRO_DESIGN::Get()->get_internal_family_enum()))
        return true;
    const FENRO_STRATEGY_TYPE strategy = m_stgy->stgy();
    if (strategy == FENRO_STRATEGY_POST_APL_BLE)
    {
        if (FENRO_KEYS::SKIP_AIC_IN_APL_BLE.read())
            return true;
        const AIC_PROFILE_SCOPE scope;
        run_aic_inference();
    }
    else if (strategy == FENRO_STRATEGY_POST_ROUTE_KELO && m_stgy->pass() == 2)
    {
        const AIC_PROFILE_SCOPE scope;
        run_post_route_aic();
    }
    return true;
}

// Rebuilds m_labs and m_sites from the current netlist. Registers, LUTs and logic modules are
// grouped by position. m_sites first receives the RAM and DSP sites of the device and then loses
// each one an atom occupies, so it ends up holding the free sites.
void FENRO_AIC::prepare_labs()
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    const bool post_route = design->get_strategy() == FENRO_STRATEGY_POST_ROUTE_KELO;
    int ram_sites = 0;
    int dsp_sites = 0;
    m_labs.clear();
    m_sites.clear();
    // Sites are gathered only after routing and only if a RAM or DSP limit is non-zero. Otherwise
    // m_sites stays empty, which also switches off the RAM and DSP branch and the report below.
    if (post_route && (m_settings.max_ram_per_lab != 0 || m_settings.max_dsp_per_lab != 0))
        for (const DYGR_PLACE_BLOCK& block : design->get_place_info()->get_place_blocks())
        {
            const int code = block.get_element_enum();
            // The emplace fails for a position already recorded, so a site reached through several
            // blocks is counted once.
            if ((code != DEV_ELEMENT_RAM_SITE && code != DEV_ELEMENT_DSP_SITE) ||
                !m_sites.emplace(std::pair{block.get_x(), block.get_y()}, code).second)
                continue;
            ++(code == DEV_ELEMENT_RAM_SITE ? ram_sites : dsp_sites);
        }
    int used_ram = 0;
    int used_dsp = 0;
    for (const CDB_ATOM_NODE* atom : netlist()->nodes())
    {
        // After routing the position comes from the atom's location index; before that, from the
        // placer's rounded coordinates. Keys in m_labs are therefore comparable only within one
        // run of this method.
        const auto xy = [&]() -> std::pair<int, int> {
            if (!post_route)
                return aic_rounded_placer_xy(atom);
            const FENRO_GID_LOCATION location = fenro_gid_location(*design->get_die_info(), atom->get_location_index());
            return {location.x, location.y};
        };
        if (atom->is_ff() || atom->is_lcell_comb() || atom->is_logic_module())
        {
            const auto [x, y] = xy();
            // An atom with a negative coordinate has no usable position and joins no LAB.
            if (x < 0 || y < 0)
                continue;
            LAB_INFO& lab = m_labs[LAB_KEY{x, y, 0}];
            lab.x = x;
            lab.y = y;
            lab.atom_ids.push_back(static_cast<int>(atom->get_id()));
        }
        else if (!m_sites.empty() && (atom->is_ram_block() || atom->is_mac()))
        {
            const auto found = m_sites.find(xy());
            if (found == m_sites.end())
                continue;
            // Taking the site out makes it count as used once: a second atom at the same position
            // finds nothing and is skipped.
            m_sites.erase(found);
            ++(atom->is_ram_block() ? used_ram : used_dsp);
        }
    }
    if (!m_sites.empty())
    {
        fenro_debug_printf("RAM sites : %d / %d", used_ram, ram_sites);
        fenro_debug_printf("DSP sites : %d / %d", used_dsp, dsp_sites);
    }
}

// Decides whether a LUT may be rewritten by itself or in a pair. The structural tests come first:
// it must be a LUT outside a chain with at least two connected inputs. skip_dont_touch bypasses
// only the don't-touch query, and the other conditions still hold.
bool FENRO_AIC::is_aic_candidate(const CDB_ATOM_NODE* atom, bool skip_dont_touch)
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    if (!atom->is_lcell_comb() || is_lcell_part_of_a_chain(atom) || is_lut_with_bit_44(atom) ||
        design->num_connected_lut_inputs(atom) < 2)
        return false;
    if (!skip_dont_touch && design->is_dont_touch(atom, AIC_DONT_TOUCH, nullptr, nullptr))
        return false;
    // Every input the function reads must be a terminal the rewrite can take over.
    const CDB_LUTMASK f(6, atom->get_lutmask());
    for (int i = 0; i < 6; ++i)
        if (!f.is_independent_of(i) && FENRO_AMU::get_lut_iterm_by_index(atom, i) == nullptr)
            return false;
    AIC_INFO info;
    // The function must be known to the manager. With five or more inputs any depth will do, while
    // smaller functions need depth 2 or less: four inputs at depth 3 are refused, five at depth 3
    // are accepted.
    return m_manager->get_aic_info(atom->get_lutmask(), info) && (info.m_num_supp > 4 || info.m_depth <= 2);
}

// Estimates how full a LAB is and adds it to the size histogram in m_lab_sizes. A logic module
// counts 1, a LUT with fewer than five connected inputs 0.5, and a larger LUT 1.
void FENRO_AIC::add_lab_size(LAB_INFO& lab)
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    for (const int id : lab.atom_ids)
    {
        const CDB_ATOM_NODE* atom = netlist()->get_atom_by_id(static_cast<std::uint32_t>(id));
        if (atom == nullptr)
            continue;
        if (atom->is_logic_module())
            lab.occupancy += 1.0f;
        else if (atom->is_lcell_comb())
            lab.occupancy += design->num_connected_lut_inputs(atom) < 5 ? 0.5f : 1.0f;
        else if (atom->is_ff())
        {
            // A register whose data comes from a LUT at the same position is taken as sharing that
            // LUT's space and costs nothing; any other register costs half a unit.
            const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_IPORT_DATA_IN);
            const CDB_ATOM_OTERM* source = data != nullptr ? data->get_source() : nullptr;
            const bool packed = source != nullptr && source->get_my_node()->is_lcell_comb() &&
                                manhattan_distance(source->get_my_node(), atom) == 0;
            lab.occupancy += packed ? 0.0f : 0.5f;
        }
    }
    // Two 4-input LUTs, one 6-input LUT and a lone register add up to 2.5, which lround takes to
    // 3. Its bit length is 2, so the LAB lands in bucket 2, reported as size below 4.
    const std::size_t i = bit_length(std::lround(lab.occupancy));
    if (m_lab_sizes.size() < i + 1)
        m_lab_sizes.resize(i + 1, 0);
    ++m_lab_sizes[i];
}

// Appends this LAB's choices to selected in two stages. The first walks the LUTs from the least
// critical on, taking collapses and large functions at once and setting small ones aside. The
// second pairs the small ones by shared inputs. lab_aic_count enters with the modules the LAB
// already has, so they use up part of the limit.
void FENRO_AIC::select_lab_candidates(const std::vector<LUT_CANDIDATE>& sorted, std::vector<AIC_PAIR>& selected,
                                      int& lab_aic_count)
{
    int& c = lab_aic_count;
    std::vector<CDB_ATOM_NODE*> small;
    for (const LUT_CANDIDATE& candidate : sorted)
    {
        // The list is sorted by falling margin, so the first LUT below the threshold ends the
        // scan: those after it have no more margin. Small LUTs gathered before the break can still
        // be paired.
        if (candidate.margin < m_settings.min_margin || c >= m_settings.max_per_lab)
            break;
        if (candidate.merge_input >= 0)
        {
            AIC_PAIR merge;
            merge.m_a = candidate.atom;
            merge.fanin_a = candidate.atom->get_number_of_non_constant_fanin();
            merge.merge_input = candidate.merge_input;
            selected.push_back(merge);
            continue;
        }
        AIC_INFO info;
        // is_aic_candidate already got an answer for this same mask, so a failure here means a
        // broken invariant and not an unsuitable LUT.
        if (!m_manager->get_aic_info(candidate.atom->get_lutmask(), info))
            AIC_INTERNAL_ERROR("0");
        // Five or more inputs take a module of their own, provided the module's mask can hold the
        // function. Smaller functions wait for pairing, unless to_lut_121 is set, which leaves
        // them out.
        if (info.m_num_supp >= 5)
        {
            if (!module_mask_holds_function(info))
                continue;
            AIC_PAIR single;
            single.m_a = candidate.atom;
            single.fanin_a = candidate.atom->get_number_of_non_constant_fanin();
            selected.push_back(single);
            ++c;
        }
        else if (!m_settings.to_lut_121)
            small.push_back(candidate.atom);
    }
    if (c >= m_settings.max_per_lab || small.empty())
        return;
    const auto driving_atoms = [](const CDB_ATOM_NODE* atom) {
        std::vector<const CDB_ATOM_NODE*> drivers;
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            if (const CDB_ATOM_OTERM* source = iterm->get_source())
                drivers.push_back(source->get_my_node());
        return drivers;
    };
    std::vector<AIC_PAIR> pairs;
    // Each small LUT proposes one partner from those after it, so no pair appears twice. One LUT
    // can still occur in several proposals, which the taken set settles later.
    for (std::size_t i = 0; i + 1 < small.size(); ++i)
    {
        const std::vector<const CDB_ATOM_NODE*> mine = driving_atoms(small[i]);
        const std::set<const CDB_ATOM_NODE*> drivers(mine.begin(), mine.end());
        std::size_t best = i + 1;
        // Starting at -1 lets a partner with no shared driver still qualify. The value stays -1
        // only if each later LUT feeds this one or is fed by it, and then no pair is proposed.
        int best_count = -1;
        for (std::size_t j = i + 1; j < small.size(); ++j)
        {
            // One module for a LUT and the LUT it feeds would feed the module its own output.
            const std::vector<const CDB_ATOM_NODE*> theirs = driving_atoms(small[j]);
            if (drivers.contains(small[j]) || std::find(theirs.begin(), theirs.end(), small[i]) != theirs.end())
                continue;
            // Counted per input of the partner, so a shared driver that feeds two of its inputs
            // adds 2.
            int count = 0;
            for (const CDB_ATOM_NODE* driver : theirs)
                count += drivers.contains(driver) ? 1 : 0;
            // The strict comparison keeps the first of equally good partners, which is the one
            // with the larger or equal margin.
            if (count > best_count)
            {
                best = j;
                best_count = count;
            }
        }
        if (best_count < 0)
            continue;
        AIC_PAIR pair;
        pair.m_a = small[i];
        pair.m_b = small[best];
        pair.shared = best_count;
        pair.fanin_a = small[i]->get_number_of_non_constant_fanin();
        pair.fanin_b = small[best]->get_number_of_non_constant_fanin();
        pairs.push_back(pair);
    }
    // Most shared inputs first, then the larger total fan-in. The stable sort leaves ties in
    // margin order, so the result is repeatable.
    std::stable_sort(pairs.begin(), pairs.end(), [](const AIC_PAIR& a, const AIC_PAIR& b) {
        if (a.shared != b.shared)
            return a.shared > b.shared;
        return a.fanin_a + a.fanin_b > b.fanin_a + b.fanin_b;
    });
    // The first pair to claim a LUT keeps it. If A-C shares 3 inputs and B-C shares 2, A-C is
    // taken, B-C is dropped, and B stays a LUT without a second try.
    std::unordered_set<const CDB_ATOM_NODE*> taken;
    for (const AIC_PAIR& pair : pairs)
    {
        if (c >= m_settings.max_per_lab)
            break;
        if (taken.contains(pair.m_a) || taken.contains(pair.m_b))
            continue;
        selected.push_back(pair);
        taken.insert(pair.m_a);
        taken.insert(pair.m_b);
        ++c;
    }
}

// Selects across all LABs first and rewrites only afterwards, so the choices in one LAB rest on
// the same netlist and margins as those in the next. Register packing comes last, because it needs
// timing that includes the new modules.
bool FENRO_AIC::run_aic_inference()
{
    prepare_labs();
    FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    const FENRO_WNS_MAP map = tdb->get_wns_map();
    // A collapse writes the module's fixed eight-input mask, which holds the function only as a LUT kept in place:
    // with new modules it would change the logic, so it is left out.
    const bool true_aic8 = FENRO_KEYS::AIC_INFER_TRUE_AIC8.read() && m_settings.map_to_lut;
    std::vector<AIC_PAIR> selected;
    for (const auto& [key, info] : m_labs)
    {
        // A working copy: the occupancy and module count changed below do not flow back into
        // m_labs.
        LAB_INFO lab = info;
        std::vector<LUT_CANDIDATE> candidates;
        for (const int id : lab.atom_ids)
        {
            CDB_ATOM_NODE* atom = netlist()->get_atom_by_id(static_cast<std::uint32_t>(id));
            if (atom == nullptr)
                continue;
            const int margin = tdb->get_atom_min_margin(atom, map);
            CDB_ATOM_ITERM* merge_iterm = nullptr;
            // Collapsing is tried first, and a LUT that can absorb its driver is not also offered
            // as an ordinary candidate. The input is stored as an offset from DATAA, with -1
            // standing for no collapse.
            if (true_aic8 && find_collapse_input(atom, merge_iterm))
            {
                AIC_ASSERT(merge_iterm->get_my_node()->is_lcell_comb(), "iterm->get_my_node()->is_lcell_comb()");
                candidates.push_back({atom, margin, merge_iterm->get_port_type() - DB_IPORT_DATAA});
            }
            else if (is_aic_candidate(atom, false))
                candidates.push_back({atom, margin, -1});
            // Modules already assigned to a module site count towards the LAB's limit before
            // anything new is chosen.
            if (atom->is_logic_module() && has_aic_site_assignment(atom, AIC_SITE_LOGIC_MODULE))
                ++lab.aic_count;
        }
        add_lab_size(lab);
        // Equal margins are ordered by atom id, so the choice does not depend on the order in
        // which atoms were collected.
        std::stable_sort(candidates.begin(), candidates.end(), [](const LUT_CANDIDATE& a, const LUT_CANDIDATE& b) {
            if (a.margin != b.margin)
                return a.margin > b.margin;
            return a.atom->get_id() < b.atom->get_id();
        });
        select_lab_candidates(candidates, selected, lab.aic_count);
    }
    // Bucket i holds sizes of bit length i, which are all below 2 to the power i: bucket 2 holds 2
    // and 3 and prints as below 4.
    for (std::size_t i = 0; i < m_lab_sizes.size(); ++i)
        fenro_debug_printf("AIC: lab_size < %-4zu: %-8d", std::size_t{1} << i, m_lab_sizes[i]);
    fenro_debug_printf("AIC: Num AIC Candidates: %zu", selected.size());
    fenro_debug_printf("AIC: Num AIC Resynth-Candidates: %d", 0);

    // Candidates were chosen on the netlist as read; a rewrite consumes its atoms, so a later candidate that
    // names one of them (a collapse driver chosen on its own, a chain of collapses) is left alone.
    std::unordered_set<std::uint32_t> consumed;
    std::vector<CDB_ATOM_NODE*> inferred;
    for (const AIC_PAIR& pair : selected)
    {
        std::vector<std::uint32_t> ids{pair.m_a->get_id()};
        if (pair.m_b != nullptr)
            ids.push_back(pair.m_b->get_id());
        CDB_ATOM_NODE* result = nullptr;
        if (pair.merge_input >= 0)
        {
            AIC_ASSERT(pair.m_b == nullptr, "!aic_pair.m_b");
            const CDB_ATOM_ITERM* merge_iterm = pair.m_a->get_input_term_by_type(DB_IPORT_DATAA + pair.merge_input);
            const CDB_ATOM_OTERM* source = merge_iterm != nullptr ? merge_iterm->get_source() : nullptr;
            if (source == nullptr)
                continue;
            // The driver is looked up now, not remembered from selection, and the collapse is
            // checked again, because earlier rewrites may have changed the connections around this
            // LUT.
            ids.push_back(source->get_my_node()->get_id());
            if (std::any_of(ids.begin(), ids.end(), [&](std::uint32_t id) { return consumed.contains(id); }) ||
                is_lut_with_bit_44(source->get_my_node()) || !can_collapse_to_aic8(merge_iterm, nullptr))
                continue;
            result = collapse_to_aic8(pair.m_a, pair.merge_input);
        }
        else
        {
            if (std::any_of(ids.begin(), ids.end(), [&](std::uint32_t id) { return consumed.contains(id); }))
                continue;
            result = pair.m_b != nullptr ? merge_luts(pair) : convert_lut(pair.m_a);
        }
        // Both partners are blocked, and so is an absorbed driver. If A feeds B and B feeds C,
        // then once B has absorbed A, the plan for C to absorb B finds B consumed and is skipped.
        consumed.insert(ids.begin(), ids.end());
        inferred.push_back(result);
    }
    fenro_debug_printf("AIC: Num AIC Inferred: %zu\n", inferred.size());
    if (!m_settings.map_to_lut)
    {
        // The margins in map were taken before the rewrites. Packing judges the outputs of
        // registers behind the new modules, so the timing netlist is updated and a fresh map read
        // first.
        tdb->update_timing_netlist();
        const FENRO_WNS_MAP fresh = sta_get_wns_map(tdb->get_timing_netlist());
        int packed = 0;
        for (CDB_ATOM_NODE* aic : inferred)
            packed += regpack_aic_outputs(aic, fresh) ? 1 : 0;
        fenro_debug_printf("AIC: Num AIC regpack: %d\n", packed);
    }
    return true;
}

// All or nothing: each output must pass all the tests before any register is assigned, so a
// refusal leaves no half-packed module. Returns true only if the registers were assigned.
bool FENRO_AIC::regpack_aic_outputs(CDB_ATOM_NODE* aic, const FENRO_WNS_MAP& map)
{
    std::vector<const CDB_ATOM_OTERM*> outputs;
    if (const CDB_ATOM_OTERM* single = aic->get_output_term_by_type(AIC_OPORT_AIC8))
        outputs.push_back(single);
    else
        for (const int type : {AIC_OPORT_AIC4_A, AIC_OPORT_AIC4_B})
            if (const CDB_ATOM_OTERM* out = aic->get_output_term_by_type(type))
                outputs.push_back(out);
    if (outputs.empty())
        return false;
    const FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    std::vector<const CDB_ATOM_NODE*> registers;
    const CDB_ATOM_OTERM* clock = nullptr;
    for (const CDB_ATOM_OTERM* out : outputs)
    {
        // The register must be the output's only load; any second load, or none at all, rules out
        // packing for the whole module.
        if (out->get_number_of_fanout() != 1)
            return false;
        const CDB_ATOM_ITERM* load = out->get_first_fanout();
        const CDB_ATOM_NODE* reg = load->get_my_node();
        // Up to three grid steps in x and y together are accepted: 2 across and 1 up passes, 2 and
        // 2 does not.
        if (!reg->is_ff() || manhattan_distance(reg, aic) > 3)
            return false;
        const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(DB_OPORT_Q);
        // The output of the register must have at most four loads and enough margin to bear the
        // move, and the module must drive its data input, not a control pin.
        if (q == nullptr || q->get_number_of_fanout() > 4 ||
            tdb->get_oterm_min_margin(q, map, false) < m_settings.min_pack_margin ||
            load->get_port_type() != DB_IPORT_DATA_IN)
            return false;
        const auto driver_of = [reg](int type) -> const CDB_ATOM_OTERM* {
            const CDB_ATOM_ITERM* iterm = reg->get_input_term_by_type(type);
            return iterm != nullptr ? iterm->get_source() : nullptr;
        };
        // Registers with a driven synchronous clear or clock enable are refused; an unconnected
        // pin counts as absent.
        if (driver_of(DB_IPORT_SCLR) != nullptr || driver_of(DB_IPORT_ENA) != nullptr)
            return false;
        const CDB_ATOM_OTERM* reg_clock = driver_of(DB_IPORT_CLK);
        // A clock is required, and with two registers both must use the same clock driver: the
        // first one sets it and the second is compared with it.
        if (reg_clock == nullptr || (clock != nullptr && reg_clock != clock))
            return false;
        clock = reg_clock;
        registers.push_back(reg);
    }
    // The eight-input form has one output and uses the first register site. In the other form the
    // registers follow the order of outputs, so with both present the A output's register gets the
    // second site and B's the third.
    if (outputs.size() == 1 && aic->get_output_term_by_type(AIC_OPORT_AIC8) != nullptr)
        assign_aic_location(registers[0], AIC_SITE_OUTPUT_FF1);
    else
        for (std::size_t i = 0; i < registers.size(); ++i)
            assign_aic_location(registers[i], i == 0 ? AIC_SITE_OUTPUT_FF2 : AIC_SITE_OUTPUT_FF3);
    return true;
}
