/*
 * Moves registers towards the weighted centre of the pins they connect to, so that timing-critical
 * links pull hardest. fenro_convex_hull_place_flops reads the switches, picks a packing mode,
 * gathers the registers and hands them to the move functions. For each register a fresh hull is
 * filled with one weighted point per usable source or load, and its centroid becomes the new
 * location. A LUT packed with the register adds its own links and, depending on the mode, moves
 * along. The helpers share one dump file, open for the length of a placement pass if its switch is
 * on.
 */
#include "fitter/fenro/h/fenro_convex_hull.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_plan_list.h"
#include "fitter/fenro/h/fenro_safe_format.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/velmar_fstream.h"
#include "host/netlist/h/cdb_atom_iterators.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/futil_convex_hull.h"
#include "host/timing/h/tdb_netlist.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

namespace
{

constexpr double HULL_X_SCALE = 40.0;
constexpr double HULL_Y_SCALE = 50.0;
// Links between a register and its packed LUT count this much more critical when they are kept.
constexpr int PARTNER_LINK_BONUS = 200;
constexpr int VALID_SLACK_LIMIT = 999999999;
// Input port type the placement leaves out.
constexpr int EXCLUDED_INPUT_PORT_TYPE = 688;
// Chain ports: outputs of port type 0 or 256, inputs of port type 2 or 273.
constexpr int CHAIN_OUTPUT_TYPES[] = {0, 256};
constexpr int CHAIN_INPUT_TYPES[] = {2, 273};
constexpr const char* DUMP_FILE = "fenro_convex_hull.dmp";

struct HULL_SETTINGS
{
    bool move_packed_ffs;
    bool break_packed_ffs;
    bool skip_packed_ffs;
    bool only_move_retimed_ffs;
    bool dump;
};

bool read_echoed(const FENRO_SWITCH_KEY& key)
{
    const bool value = key.read();
    fenro_debug_printf("%s", FENRO::safe_sprintf("%s = %d", key.key, value ? 1 : 0));
    return value;
}

// The static is filled on the first call, so the switches are read once per process and later
// changes to them have no effect here.
const HULL_SETTINGS& hull_settings()
{
    static const HULL_SETTINGS settings{
        .move_packed_ffs = read_echoed(FENRO_KEYS::CONVEX_HULL_MOVE_PACKED_FFS),
        .break_packed_ffs = read_echoed(FENRO_KEYS::CONVEX_HULL_BREAK_PACKED_FFS),
        .skip_packed_ffs = FENRO_KEYS::CONVEX_HULL_SKIP_PACKED_FFS.read(),
        .only_move_retimed_ffs = read_echoed(FENRO_KEYS::CONVEX_HULL_ONLY_MOVE_RETIMED_FFS),
        .dump = read_echoed(FENRO_KEYS::CONVEX_HULL_DUMP),
    };
    return settings;
}

// The dump of the running placement pass; null outside one.
std::unique_ptr<velmar_ofstream>& dump_file()
{
    static std::unique_ptr<velmar_ofstream> file;
    return file;
}

// Does nothing while no dump file is open, but the caller's arguments are still evaluated, path
// strings included.
template <class... Args>
void dump(std::string_view format, const Args&... args)
{
    if (dump_file() != nullptr)
        *dump_file() << FENRO::safe_sprintf(format, args...);
}

bool is_valid_slack(int slack)
{
    return slack >= -VALID_SLACK_LIMIT && slack <= VALID_SLACK_LIMIT;
}

bool is_chain_partner(const CDB_ATOM_NODE* atom)
{
    for (const CDB_ATOM_OTERM* output : atom->oterms())
        if (std::ranges::find(CHAIN_OUTPUT_TYPES, output->get_port_type()) != std::end(CHAIN_OUTPUT_TYPES))
            return true;
    for (const CDB_ATOM_ITERM* input : atom->iterms())
        if (std::ranges::find(CHAIN_INPUT_TYPES, input->get_port_type()) != std::end(CHAIN_INPUT_TYPES))
            return true;
    return false;
}

// The path is upper-cased first, so ~rtm matches in any letter case; the unsigned char parameter
// keeps toupper within its defined range for negative chars.
bool is_retimed(const CDB_ATOM_NODE* atom)
{
    std::string path = atom->get_string_hpath();
    std::ranges::transform(path, path.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return path.find("~RTM") != std::string::npos;
}

// x0 and y0 serve the dump alone: a move from (10,7) to (12,7) is logged as (2, 0).
void move_to(CDB_ATOM_NODE* atom, int x, int y, int x0, int y0)
{
    FENRO_AMU::Get()->set_location(atom, -1, static_cast<float>(x), static_cast<float>(y), true);
    dump("Moved (%d, %d) '%s'\n", x - x0, y - y0, atom->get_string_hpath());
}

} // namespace

FENRO_CONVEX_HULL::FENRO_CONVEX_HULL(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain)
    : FENRO_ALGORITHM_BASE(stgy, domain, fenro_alg_name(FENRO_ALG_KIND::CONVEX_HULL))
{
}

int FENRO_CONVEX_HULL::GetAlgType() const
{
    return static_cast<int>(FENRO_ALG_KIND::CONVEX_HULL);
}

bool FENRO_CONVEX_HULL::Run()
{
    // With the switch off nothing is placed, and the run still reports success.
    if (FENRO_KEYS::CONVEX_HULL_PLACEMENT.read())
        fenro_convex_hull_place_flops();
    return true;
}

void fenro_convex_hull_place_flops()
{
    const HULL_SETTINGS& settings = hull_settings();
    if (settings.dump)
        dump_file() = std::make_unique<velmar_ofstream>(DUMP_FILE);
    // Break wins over skip when both are set, and moving the pair together is the fallback.
    const unsigned packing = settings.break_packed_ffs  ? FENRO_HULL_BREAK_PACKED
                             : settings.skip_packed_ffs ? FENRO_HULL_SKIP_PACKED
                                                        : FENRO_HULL_MOVE_PACKED;
    // The list is complete before the first move, so no atom is moved while the netlist is being
    // walked.
    std::vector<CDB_ATOM_NODE*> registers;
    for (CDB_ATOM_NODE* atom : FENRO_DESIGN::Get()->get_atom_netlist()->nodes())
        if (atom->is_ff() && (!settings.only_move_retimed_ffs || is_retimed(atom)))
            registers.push_back(atom);
    fenro_convex_hull_move_atoms(registers, packing);
    // Closes the dump, so moves requested outside a pass write nothing.
    dump_file().reset();
}

void fenro_convex_hull_move_atoms(const std::vector<CDB_ATOM_NODE*>& atoms, unsigned packing)
{
    for (CDB_ATOM_NODE* atom : atoms)
        fenro_convex_hull_move_atom(atom, packing);
}

void fenro_convex_hull_move_atom(CDB_ATOM_NODE* reg, unsigned packing)
{
    int x0 = -1;
    int y0 = -1;
    reg->get_eplace_location(x0, y0);
    FUTIL_CONVEX_HULL hull(HULL_X_SCALE, HULL_Y_SCALE);
    CDB_ATOM_NODE* partner = fenro_convex_hull_add_atom(hull, reg, packing);
    int cx = -1;
    int cy = -1;
    hull.get_centroid(cx, cy);
    dump(" -> (%d,%d)\n", cx, cy);
    // cx and cy start at -1, and a negative coordinate in the result means the register stays
    // where it is, as does a centroid equal to the present location.
    if (cx < 0 || cy < 0 || (cx == x0 && cy == y0))
        return;
    if (partner != nullptr || packing != FENRO_HULL_SKIP_PACKED)
        move_to(reg, cx, cy, x0, y0);
    if (partner != nullptr && packing == FENRO_HULL_MOVE_PACKED)
        move_to(partner, cx, cy, x0, y0);
}

CDB_ATOM_NODE* fenro_convex_hull_add_atom(FUTIL_CONVEX_HULL& hull, CDB_ATOM_NODE* reg, unsigned packing)
{
    CDB_ATOM_NODE* partner = FENRO_DESIGN::get_packed_partner(reg);
    if (partner == nullptr)
    {
        fenro_convex_hull_add_connections(hull, reg, nullptr, true);
        return nullptr;
    }
    // When the pair moves to one shared spot, a link between the two has no say in where that spot
    // is, so it is left out. In the other modes, or when the partner has a chain port, the partner
    // does not follow, so the link is kept with extra weight and null is returned.
    const bool moves_together = packing == FENRO_HULL_MOVE_PACKED && !is_chain_partner(partner);
    fenro_convex_hull_add_connections(hull, reg, partner, !moves_together);
    fenro_convex_hull_add_connections(hull, partner, reg, !moves_together);
    return moves_together ? partner : nullptr;
}

void fenro_convex_hull_add_connections(FUTIL_CONVEX_HULL& hull, const CDB_ATOM_NODE* atom, const CDB_ATOM_NODE* other,
                                       bool keep_links)
{
    const FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    // An atom the timing netlist does not know adds no points, which can leave the hull empty.
    if (tdb.get_timing_netlist() == nullptr ||
        tdb.get_timing_netlist()->get_cell_from_atom_id(atom->get_id()) == nullptr)
        return;
    int x = -1;
    int y = -1;
    atom->get_eplace_location(x, y);
    const auto add_point = [&](int spine, int px, int py, int weight) {
        hull.spine(spine).add_node(px * hull.x_scale(), py * hull.y_scale(), static_cast<double>(weight));
    };
    for (const CDB_ATOM_ITERM* input : atom->iterms())
    {
        const CDB_ATOM_OTERM* source = input->get_source(CDB_TRAVERSE::FLATTEN);
        if (source == nullptr || (input->get_global() != 0 && input->get_global() != 3) ||
            input->get_port_type() == EXCLUDED_INPUT_PORT_TYPE)
            continue;
        int slack = tdb.get_iterm_wns(input);
        const CDB_ATOM_NODE* source_atom = source->get_my_node();
        int sx = -1;
        int sy = -1;
        // Without a timing node (or without a location) there is no sound weight: the connection is left out.
        if (!is_valid_slack(slack) || !source_atom->get_eplace_location(sx, sy))
            continue;
        if (source_atom == other)
        {
            if (!keep_links)
            {
                // The skipped link is still logged, with its bare slack in place of the weighted
                // value.
                dump(" %d:(%d,%d)", slack, sx, sy);
                continue;
            }
            slack -= PARTNER_LINK_BONUS;
        }
        // Adding the routing delay back to the slack gives the slack the link would have with no
        // wire, and the negated value is the weight. Slack -300 with delay 120 gives value -180
        // and weight 180; a kept partner link first drops to -500 and ends with weight 380.
        const int value = hull.routing_delay(sx, sy, x, y) + slack;
        add_point(0, sx, sy, -value);
        dump(" %d:(%d,%d)", value, sx, sy);
    }
    for (const CDB_ATOM_OTERM* output : atom->oterms())
        for (const CDB_ATOM_ITERM* load : cdb_fanout_walk(output, CDB_TRAVERSE::FLATTEN))
        {
            const int slack = tdb.get_iterm_wns(load);
            const CDB_ATOM_NODE* load_atom = load->get_my_node();
            int lx = -1;
            int ly = -1;
            if (!is_valid_slack(slack) || !load_atom->get_eplace_location(lx, ly))
                continue;
            int value = slack + hull.routing_delay(lx, ly, x, y);
            if (load_atom == other)
            {
                if (!keep_links)
                    continue;
                value -= PARTNER_LINK_BONUS;
            }
            // Loads of a register share spine 0 with the input sources, while loads of a
            // non-register atom go on spine 1.
            add_point(atom->is_ff() ? 0 : 1, lx, ly, -value);
        }
}
