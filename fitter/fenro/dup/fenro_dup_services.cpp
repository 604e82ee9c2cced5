// Neighbourhood tests, fanout boxes, structural signatures and input pairing of the duplication algorithms.

#include "fitter/fenro/h/fenro_dup_services.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_safe_format.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/fmain_lab_manager.h"

namespace
{

// get_input_signature uses these two values for an input tied to a constant, which has no driver
// to hash. They differ from each other and from each other's complement: an inverted ground
// becomes 0xc77d7ca3, so it does not hash like an input tied to VCC.
constexpr std::uint32_t GND_SIGNATURE = 0x3882835c;
constexpr std::uint32_t VCC_SIGNATURE = 0x25ac1fe5;

// Whether `test` holds for some load atom of any output (first) or some source atom of any input.
template <class TEST>
bool some_neighbour(const CDB_ATOM_NODE* atom, TEST test)
{
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
            if (const CDB_ATOM_NODE* other = load->get_my_node(); other != nullptr && test(other))
                return true;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        // An entry in the input list may be null, and a connected entry may have no source. Both
        // cases end up as a null neighbour, so the test is never called with null.
        const CDB_ATOM_OTERM* source = iterm != nullptr ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        if (const CDB_ATOM_NODE* other = source != nullptr ? source->get_my_node() : nullptr;
            other != nullptr && test(other))
            return true;
    }
    return false;
}

} // namespace

bool drives_io_output_enable(const CDB_ATOM_OTERM* oterm)
{
    // The output-enable port type counts only when the load sits on an I/O pad; the same port type
    // on another kind of atom does not make this true.
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
        if (load->get_port_type() == DB_IPORT_OE && load->get_my_node() != nullptr && load->get_my_node()->is_io_pad())
            return true;
    return false;
}

bool touches_cga_flag5_register(const CDB_ATOM_NODE* atom)
{
    return some_neighbour(atom, [](const CDB_ATOM_NODE* other) { return other->is_ff() && ff_cga_flag5(other); });
}

bool touches_kelo_register(const CDB_ATOM_NODE* atom)
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    // The mark is tested on a neighbour of any kind, while the placer's set is consulted only for
    // flip-flops.
    return some_neighbour(atom, [&](const CDB_ATOM_NODE* other) {
        return CUT_ATOM_UTIL::is_kelo_marked_reg(other) ||
               (other->is_ff() && design.placer_kelo_regs().contains(other));
    });
}

// Returns the index of the first ALE in the LAB whose slots are all null. The result is -1 when
// there is no LAB manager, when the LAB number is negative or when each ALE holds something, so
// callers must test for -1 before using it as a position.
int find_empty_ale(int lab)
{
    const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    if (labs == nullptr || lab < 0)
        return -1;
    const std::vector<CDB_ATOM_NODE*>& slots = labs->get_lab_atoms(lab);
    const auto frags = static_cast<std::size_t>(labs->num_frags_per_ale());
    // The slots lie ALE after ALE, num_frags_per_ale() of them each. With 4 per ALE, slots 8 to 11
    // are ALE 2, found as 8 / 4. The bound keeps the end iterator inside the vector and leaves out
    // an incomplete group at the end.
    for (std::size_t first = 0; first + frags <= slots.size(); first += frags)
        if (std::all_of(slots.begin() + static_cast<std::ptrdiff_t>(first),
                        slots.begin() + static_cast<std::ptrdiff_t>(first + frags),
                        [](const CDB_ATOM_NODE* atom) { return atom == nullptr; }))
            return static_cast<int>(first / frags);
    return -1;
}

int first_position_of(const CDB_ATOM_NODE* atom)
{
    return atom->is_lcell_comb() ? 0 : 1;
}

// Tries the modifiable LABs in order of Manhattan distance from (x, y) and stops at the first that
// has an empty ALE and is still legal with the atom in it. If none qualifies, the atom is left out
// of a LAB and nothing is returned to say so; a caller that cares must look the atom up
// afterwards.
void join_nearest_lab(CDB_ATOM_NODE* atom, float x, float y)
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const FMAIN_LAB_MANAGER* labs = design.get_lab_mgr();
    if (labs == nullptr)
        return;
    std::vector<std::pair<float, int>> by_distance;
    for (int lab = 0; lab < labs->num_labs(); ++lab)
        if (float lx = 0.0f, ly = 0.0f; !design.is_unmodifiable_lab(lab) && labs->get_lab_location(lab, lx, ly))
            by_distance.emplace_back(std::fabs(lx - x) + std::fabs(ly - y), lab);
    // Pairs compare by distance first and LAB number second, so equally distant LABs are tried in
    // a fixed order and the result is repeatable.
    std::sort(by_distance.begin(), by_distance.end());
    FENRO_AMU& amu = *FENRO_AMU::Get();
    for (const auto& [distance, lab] : by_distance)
    {
        const int ale = find_empty_ale(lab);
        if (ale == -1)
            continue;
        amu.add_atom_to_lab(atom, lab, ale, first_position_of(atom));
        // Legality is judged with the atom already inside, so the atom has to be added first and
        // taken out again before the next LAB is tried.
        if (design.is_lab_legal(lab, 0))
            return;
        amu.remove_from_lab(atom);
    }
}

void FENRO_FANOUT_BBOX::add(float x, float y)
{
    // The first point sets both edges on each axis, so whatever the edges held before has no
    // influence. Starting from zero instead would pull the origin into the box: a lone load at
    // (30, 12) must give a box of zero size there.
    if (points == 0)
    {
        x_min = x_max = x;
        y_min = y_max = y;
    }
    else
    {
        x_min = std::min(x_min, x);
        x_max = std::max(x_max, x);
        y_min = std::min(y_min, y);
        y_max = std::max(y_max, y);
    }
    ++points;
}

// Grows the caller's box by the location of each load that is not excluded. The box is not reset
// here, so points already in it stay. On false, one load could not be located and the box covers
// just the loads before it, so it must not be used. True with no points added means there was
// nothing to count.
bool get_fanout_bbox(const CDB_ATOM_OTERM* oterm, FENRO_FANOUT_BBOX& box,
                     const std::set<const CDB_ATOM_ITERM*>* excluded)
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
    {
        if (excluded != nullptr && excluded->contains(load))
            continue;
        const CDB_ATOM_NODE* atom = load->get_my_node();
        if (atom == nullptr)
            return false;
        // A load on a hierarchical atom takes its location from a separate query that yields
        // fractional coordinates, whereas other loads have whole-number ones.
        if (cdb_is_hierarchical(atom))
        {
            float fx = 0.0f;
            float fy = 0.0f;
            if (!design.get_hier_iterm_location(load, fx, fy))
                return false;
            box.add(fx, fy);
            continue;
        }
        int x = -1;
        int y = -1;
        if (!design.get_term_xy(load, x, y))
            return false;
        box.add(static_cast<float>(x), static_cast<float>(y));
    }
    return true;
}

std::uint32_t fenro_signature_combine(std::uint32_t a, std::uint32_t b)
{
    // The first argument fills the high half, which makes the order matter: (1, 2) starts as
    // 0x0000000100000002 and (2, 1) as 0x0000000200000001. The steps below rely on unsigned
    // wrap-around. Changing a shift or factor changes the signatures, so values are comparable
    // only when made by the same mix.
    std::uint64_t k = (std::uint64_t{a} << 32) | b;
    k = ~k + (k << 18);
    k ^= k >> 31;
    k *= 21;
    k ^= k >> 11;
    k *= 65;
    k ^= k >> 22;
    return static_cast<std::uint32_t>(k);
}

// Results are stored per output and per depth, because the same output hashes differently when
// more of its input cone is looked at. A stored value is returned as it is, even if the netlist
// has changed since.
std::uint32_t FENRO_SIGNATURE_CACHE::get_output_signature(const CDB_ATOM_OTERM* oterm, int depth)
{
    std::unordered_map<int, std::uint32_t>& by_depth = m_signatures[oterm];
    if (const auto it = by_depth.find(depth); it != by_depth.end())
        return it->second;
    const std::uint32_t signature = compute_output_signature(*this, oterm, depth);
    // The map is searched again instead of going through by_depth, because the recursion in the
    // line above may have added entries for other outputs to m_signatures.
    m_signatures[oterm][depth] = signature;
    return signature;
}

// Describes an output by its structure down to the given depth and by identity below that. Atom
// type, port, LUT mask and input cone are hashed, so two different atoms that compute the same
// thing from the same sources get equal signatures.
std::uint32_t compute_output_signature(FENRO_SIGNATURE_CACHE& cache, const CDB_ATOM_OTERM* oterm, int depth)
{
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    const auto port = static_cast<std::uint32_t>(oterm->get_port_type() + 1);
    // At the cut the atom id stands in for the structure, which also ends the recursion. Adding 1
    // keeps an atom with id 0 apart from a missing atom, which contributes 0.
    if (depth <= 0 || atom == nullptr)
        return fenro_signature_combine(atom != nullptr ? atom->get_id() + 1 : 0, port);
    const std::uint32_t kind = fenro_signature_combine(static_cast<std::uint32_t>(atom->get_basic_type()) + 1, port);
    // Each level passes on a depth smaller by one. From depth 2, the sources are hashed by
    // structure at depth 1 and their own sources by id at depth 0.
    return fenro_signature_combine(fenro_signature_combine(kind, static_cast<std::uint32_t>(atom->get_lutmask())),
                                   get_input_signature(cache, atom, depth - 1));
}

std::uint32_t get_input_signature(FENRO_SIGNATURE_CACHE& cache, const CDB_ATOM_NODE* atom, int depth)
{
    std::uint32_t h = 0;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        // Inputs that are neither connected nor tied to a constant add nothing, so atoms that
        // differ only in such inputs get the same value.
        if (iterm == nullptr || (!iterm->is_connected() && !iterm->is_vcc_or_gnd()))
            continue;
        std::uint32_t f = 0;
        if (iterm->is_gnd())
            f = GND_SIGNATURE;
        else if (iterm->is_vcc())
            f = VCC_SIGNATURE;
        else
        {
            const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
            if (source == nullptr)
                FENRO_INTERNAL_ERROR("src");
            f = cache.get_output_signature(source, depth);
        }
        // The complement is taken before mixing, so an inverted input does not match a plain one
        // from the same source.
        if (iterm->is_inverted())
            f = ~f;
        // Port type and index go in with the source, so the same two signals swapped between ports
        // give another result. The running value also makes the order of the input list count.
        h = fenro_signature_combine(fenro_signature_combine(fenro_signature_combine(h, f),
                                                            static_cast<std::uint32_t>(iterm->get_port_type() + 1)),
                                    static_cast<std::uint32_t>(iterm->get_port_index() + 1));
    }
    return h;
}

// Matches the connected inputs of two atoms by port type, with the input of a first in each pair.
// Both atoms must use the same set of port types; a port found on one side only is an internal
// error. The pairs come out in ascending port type because the map is ordered.
std::vector<std::pair<CDB_ATOM_ITERM*, CDB_ATOM_ITERM*>> pair_iterms_by_port(const CDB_ATOM_NODE* a,
                                                                             const CDB_ATOM_NODE* b)
{
    std::map<int, std::pair<CDB_ATOM_ITERM*, CDB_ATOM_ITERM*>> iterms_by_port;
    for (CDB_ATOM_ITERM* iterm : a->iterms())
    {
        if (iterm == nullptr || !iterm->is_connected() || iterm->get_port_type() == DB_IPORT_NONE)
            continue;
        // The port index is not part of the key, so a may have at most one connected input per
        // port type.
        const auto it = iterms_by_port.find(iterm->get_port_type());
        if (it != iterms_by_port.end())
            FENRO_INTERNAL_ERROR("it == iterms_by_port.end()");
        iterms_by_port.emplace(iterm->get_port_type(), std::make_pair(iterm, nullptr));
    }
    const auto missing = [](const CDB_ATOM_NODE* has, const CDB_ATOM_ITERM* iterm, const CDB_ATOM_NODE* lacks) {
        FENRO_INTERNAL_ERROR(FENRO::safe_sprintf("ERROR: Atom %s has iterm on port %s, but atom %s does not!",
                                                 get_atom_hpath(has), iterm->get_wysiwyg_port_name(),
                                                 get_atom_hpath(lacks)));
    };
    for (CDB_ATOM_ITERM* iterm : b->iterms())
    {
        if (iterm == nullptr || !iterm->is_connected() || iterm->get_port_type() == DB_IPORT_NONE)
            continue;
        const auto it = iterms_by_port.find(iterm->get_port_type());
        if (it == iterms_by_port.end())
            missing(b, iterm, a);
        else
            it->second.second = iterm;
    }
    std::vector<std::pair<CDB_ATOM_ITERM*, CDB_ATOM_ITERM*>> pairs;
    for (const auto& [port, pair] : iterms_by_port)
    {
        // The loop over b has already reported ports that a lacks; an empty second half here
        // reveals the opposite case, a port that b lacks.
        if (pair.second == nullptr)
            missing(a, pair.first, b);
        pairs.push_back(pair);
    }
    return pairs;
}
