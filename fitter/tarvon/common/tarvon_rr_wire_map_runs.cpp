// Saturated runs of long wires along the rows and columns of the wire map, and the affinity the
// lookahead reads from them: how much of the way to a target long wires can still cover.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "fitter/tarvon/common/tarvon_rr_wire_map.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TARVON {

namespace {

// Classes 7 and 8 run along rows (positions are x), classes 9 and 10 along columns (positions are y).
bool is_row_class(int resource_class)
{
    return resource_class == WIRE_LONG_H_RIGHT || resource_class == WIRE_LONG_H_LEFT;
}

// Host element type whose searches weigh both bend orders, and the element kind that bends vertically first.
constexpr int BOTH_ORDERS_ELEMENT_TYPE = 280;
constexpr int VERTICAL_FIRST_ELEMENT_KIND = 5;

}  // namespace

void RR_WIRE_MAP::reset_wire_runs()
{
    if (!m_enabled) return;
    // One list per class and line. Rows are indexed by y and columns by x, so the second dimension
    // takes the larger of the two extents. Existing runs are dropped, so queries need a new
    // collection afterwards.
    m_wire_runs = KTL_2D_ARRAY<std::vector<WIRE_RUN>>(NUM_WIRE_CLASSES, std::max(m_nx, m_ny));
}

void RR_WIRE_MAP::collect_wire_runs()
{
    if (!m_enabled) return;
    for (std::vector<WIRE_RUN>& runs : m_wire_runs.elements()) runs.clear();
    // Relies on the four long wire classes having consecutive values, from the first row class to
    // the last column class.
    for (int c = WIRE_LONG_H_RIGHT; c <= WIRE_LONG_V_DOWN; ++c) {
        const int num_lines = is_row_class(c) ? m_ny : m_nx;
        const int line_length = is_row_class(c) ? m_nx : m_ny;
        for (int line = 0; line < num_lines; ++line) {
            int b = 0;
            while (b < line_length) {
                const std::optional<WIRE_RUN> run = find_wire_run(c, line, b, line_length);
                if (!run) break;
                m_wire_runs.at(c, line).push_back(*run);
                // A run has at least one tile, so the scan advances. Resuming right behind it
                // keeps each list sorted by start and free of overlaps, which walk_line needs for
                // its single forward pass.
                b = run->start + run->length;
            }
        }
    }
}

// Scans positions first .. end-1 of the line for a stretch where demand reaches capacity, tolerating spare
// tiles while the stretch as a whole stays saturated; a stretch no longer than half the class's longest
// wire is no run and the scan goes on behind it.
std::optional<WIRE_RUN> RR_WIRE_MAP::find_wire_run(int c, int line, int first, int end) const
{
    if (end - first <= 1) return std::nullopt;
    const bool row = is_row_class(c);
    const std::int32_t longest = m_max_long_length[c];
    bool started = false;
    int first_tile = 0;
    int last_full = 0;
    // The sums cover the stretch up to its last full tile; the pending pair holds the spare tiles
    // since then. They join the sums only when another full tile follows, so a run never ends in
    // spare tiles.
    std::int64_t sum_cap = 0, sum_dem = 0, pending_cap = 0, pending_dem = 0;
    for (int pos = first; pos < end; ++pos) {
        const int x = row ? pos : line;
        const int y = row ? line : pos;
        const std::int32_t cap = m_rr_wire_map_capacity[x][y][c];
        const std::int32_t dem = m_rr_wire_map_preserved[x][y][c] + m_rr_wire_map_occupancy[x][y][c];
        // Demand equal to capacity counts as full, so a tile with neither capacity nor demand is
        // full too.
        if (dem < cap) {
            if (!started) continue;
            pending_cap += cap;
            pending_dem += dem;
        } else {
            last_full = pos;
            if (!started) {
                started = true;
                first_tile = pos;
            }
            sum_cap += pending_cap + cap;
            sum_dem += pending_dem + dem;
            pending_cap = pending_dem = 0;
        }
        const auto tiles = static_cast<float>(pos - first_tile + 1);
        // The stretch ends at the end of the line, when total demand falls below total capacity,
        // or when the trailing spare exceeds half a longest wire's worth of average capacity. With
        // capacity 10 per tile, longest 4 and demands 12, 9, 10, 7, the totals reach 38 against 40
        // at the fourth tile, and the run is the first three tiles.
        const bool stop = pos == end - 1 || sum_dem + pending_dem < sum_cap + pending_cap ||
                          static_cast<float>(pending_cap - pending_dem) >
                              static_cast<float>(sum_cap + pending_cap) / tiles * (static_cast<float>(longest) * 0.5F);
        if (!stop) continue;
        const int length = last_full - first_tile + 1;
        // Integer half: with a longest wire of 5, three tiles are enough.
        if (length > longest / 2) return WIRE_RUN{first_tile, length, row ? first_tile : line, row ? line : first_tile};
        started = false;
        sum_cap = sum_dem = pending_cap = pending_dem = 0;
    }
    return std::nullopt;
}

int RR_WIRE_MAP::spare(int x, int y, int c) const
{
    // Negative where demand exceeds capacity.
    return m_rr_wire_map_capacity[x][y][c] - m_rr_wire_map_occupancy[x][y][c] - m_rr_wire_map_preserved[x][y][c];
}

// The share of the run's windows of one longest wire that hold a tile with a spare wire. A class without
// long wires has no window to examine: its runs are wholly blocked.
float RR_WIRE_MAP::run_affinity(const WIRE_RUN& run, int c) const
{
    const std::int32_t window = m_max_long_length[c];
    // Collected runs can be shorter than one window, since they only have to exceed half the
    // longest wire; those give 0 as well.
    if (window < 1 || run.length < window) return 0.0F;
    if (c < WIRE_LONG_H_RIGHT || c > WIRE_LONG_V_DOWN) TARVON_INTERNAL_ERROR("0");
    const bool row = is_row_class(c);
    int counted = 0;
    // Windows lie side by side without overlapping, and only whole ones are examined.
    for (int start = 0; start + window <= run.length; start += window) {
        for (int k = start; k < start + window; ++k) {
            const int x = row ? run.first_x + k : run.first_x;
            const int y = row ? run.first_y : run.first_y + k;
            // One tile with a spare wire is enough for its window, and the break keeps that window
            // from counting twice.
            if (spare(x, y, c) >= 1) {
                ++counted;
                break;
            }
        }
    }
    // Rounded up, so a partial window at the end adds to the divisor although it is not examined:
    // length 10 with window 4 gives 3 windows, and an affinity of at most 2/3.
    const int windows = (run.length + window - 1) / window;
    const float affinity = static_cast<float>(counted) / static_cast<float>(windows);
    if (!(affinity >= 0.0F && affinity <= 1.0F)) TARVON_INTERNAL_ERROR("affinity_pct >= 0 && affinity_pct <= 1.0");
    return affinity;
}

// Splits the distance along one line into usable and blocked tiles and adds them to the caller's
// totals, so the two legs of a bent path can share them. The split does not depend on the
// direction of travel.
void RR_WIRE_MAP::walk_line(int from_x, int from_y, int to_x, int to_y, int c, float& usable, float& blocked) const
{
    int lo = 0, hi = 0, line = 0;
    if (from_x == to_x) {
        std::tie(lo, hi) = std::minmax(from_y, to_y);
        line = from_x;
    } else if (from_y == to_y) {
        std::tie(lo, hi) = std::minmax(from_x, to_x);
        line = from_y;
    } else {
        TARVON_INTERNAL_ERROR("coord1->second == coord2->second");
    }
    const std::vector<WIRE_RUN>& runs = m_wire_runs.at(c, line);
    if (runs.empty()) {
        usable += static_cast<float>(hi - lo);
        return;
    }
    // From 2 to 12 with a run on 5 to 8 of affinity 0.5: 3 usable tiles up to the run, 1.5 usable
    // and 1.5 blocked inside it, then 4 usable, making 8.5 and 1.5.
    int e = lo;
    std::size_t i = 0;
    while (e < hi) {
        if (i >= runs.size()) {
            usable += static_cast<float>(hi - e);
            return;
        }
        const WIRE_RUN& run = runs[i];
        if (run.start > e) {
            const int h = std::min(run.start, hi);
            usable += static_cast<float>(h - e);
            e = h;
        } else if (run.start + run.length <= e) {
            ++i;
        } else {
            ++i;
            // Stops at the run's last tile, so the step leaving the run counts as usable. If the
            // walk is already on that tile this adds nothing, and the advanced index keeps the
            // loop moving.
            const int h = std::min(run.start + run.length - 1, hi);
            // The affinity of the whole run applies even when the walk covers only part of it.
            const float p = run_affinity(run, c);
            usable += static_cast<float>(h - e) * p;
            blocked += static_cast<float>(h - e) * (1.0F - p);
            e = h;
        }
    }
}

float RR_WIRE_MAP::compute_affinity(bool horizontal_first, int x0, int y0, int target_x, int target_y, float& usable,
                                    float& blocked, float weight) const
{
    usable = FLT_MAX;
    blocked = FLT_MAX;
    float a = 0.0F, b = 0.0F;
    const int dx = target_x - x0;
    const int dy = target_y - y0;
    const int h = dx > 0 ? WIRE_LONG_H_RIGHT : WIRE_LONG_H_LEFT;
    const int v = dy > 0 ? WIRE_LONG_V_UP : WIRE_LONG_V_DOWN;
    // The walks must stay on the grid, while dx and dy keep the distance to the target as given.
    const int end_x = std::clamp(target_x, 0, m_max_x);
    const int end_y = std::clamp(target_y, 0, m_max_y);
    if (dx == 0) {
        walk_line(x0, y0, end_x, end_y, v, a, b);
    } else if (dy == 0) {
        walk_line(x0, y0, end_x, end_y, h, a, b);
    } else if (horizontal_first) {
        walk_line(x0, y0, end_x, y0, h, a, b);
        walk_line(end_x, y0, end_x, end_y, v, a, b);
    } else {
        walk_line(x0, y0, x0, end_y, v, a, b);
        walk_line(x0, end_y, end_x, end_y, h, a, b);
    }
    const float total = a + b;
    // Equals 1 when the target lies on the grid and drops below it when clamping shortened the
    // walk. Start and target must differ: a zero distance gives NaN, which fails the check below.
    const float multiplier = total / static_cast<float>(std::abs(dx) + std::abs(dy));
    if (!(static_cast<double>(multiplier) > 0.99)) TARVON_INTERNAL_ERROR("multiplier > 0.99");
    usable = (a / total) * multiplier;
    blocked = (1.0F - a / total) * multiplier;
    // A cost in tiles, unlike the two normalized outputs: 8.5 usable and 1.5 blocked with weight 2
    // cost 11.5, while the outputs are 0.85 and 0.15.
    return a + weight * b;
}

bool RR_WIRE_MAP::get_affinity(int x, int y, NODE_ID node, int host_direction, int length, int element,
                               int element_kind, int target_x, int target_y, float& usable, float& blocked,
                               float weight) const
{
    // Reports the way as fully usable, with false to tell the caller that nothing was computed.
    const auto nothing = [&] {
        usable = 1.0F;
        blocked = 0.0F;
        return false;
    };
    if (!m_enabled || (x == target_x && y == target_y)) return nothing();
    // 0 bends horizontally first, 1 vertically first, 2 tries both; the element type takes
    // precedence over the kind.
    int mode = 0;
    if (element == BOTH_ORDERS_ELEMENT_TYPE)
        mode = 2;
    else if (element_kind == VERTICAL_FIRST_ELEMENT_KIND)
        mode = 1;

    if (m_graph->is_long_wire(node)) {
        // A long wire already carries the signal to its far end; start from there when that is closer.
        const int start_distance = std::abs(target_x - x) + std::abs(target_y - y);
        int end_x = x, end_y = y;
        // A wire that passes the target's coordinate is followed only that far: from 10 with
        // length 16 and target 20, the end becomes 20, not 26.
        const auto take_target_inside = [](int start, int& end, int target) {
            if (target >= std::min(start, end) && target <= std::max(start, end)) end = target;
        };
        switch (host_direction) {
        case 1:
            end_x = x - length;
            take_target_inside(x, end_x, target_x);
            break;
        case 2:
            end_x = x + length;
            take_target_inside(x, end_x, target_x);
            break;
        case 3:
            end_y = y + length;
            take_target_inside(y, end_y, target_y);
            break;
        case 4:
            end_y = y - length;
            take_target_inside(y, end_y, target_y);
            break;
        default: TARVON_INTERNAL_ERROR("0");
        }
        end_x = std::clamp(end_x, 0, m_max_x);
        end_y = std::clamp(end_y, 0, m_max_y);
        // Strictly closer, so a wire leading away or gaining nothing is measured from its original
        // position.
        if (std::abs(target_x - end_x) + std::abs(target_y - end_y) < start_distance) {
            x = end_x;
            y = end_y;
        }
    }
    x = std::clamp(x, 0, m_max_x);
    y = std::clamp(y, 0, m_max_y);
    // Tested after the move along the wire, so a long wire ending within two tiles of the target
    // is left out too. It also guarantees compute_affinity a nonzero distance.
    if (std::abs(target_x - x) + std::abs(target_y - y) < 3) return nothing();

    if (mode != 2) {
        compute_affinity(mode == 0, x, y, target_x, target_y, usable, blocked, weight);
        return true;
    }
    float usable_h = FLT_MAX, blocked_h = FLT_MAX, usable_v = FLT_MAX, blocked_v = FLT_MAX;
    float cost_h = FLT_MAX, cost_v = FLT_MAX;
    // An order whose first leg would be empty is skipped and keeps the FLT_MAX cost, so the other
    // one wins. At least one is computed, since the distance is not zero here.
    if (target_x != x) cost_h = compute_affinity(true, x, y, target_x, target_y, usable_h, blocked_h, weight);
    if (target_y != y) cost_v = compute_affinity(false, x, y, target_x, target_y, usable_v, blocked_v, weight);
    // On equal costs the vertical-first result is taken.
    if (cost_h < cost_v) {
        usable = usable_h;
        blocked = blocked_h;
    } else {
        usable = usable_v;
        blocked = blocked_v;
    }
    return true;
}

}  // namespace TARVON
