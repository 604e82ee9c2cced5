/*
 * Groups 2-D points into clusters by Manhattan distance to the cluster means, with an optional cap
 * on cluster size. run loads the locations as points, picks a strategy by mode and maps the
 * resulting cluster numbers back to the locations. The number stored in each point is the lasting
 * result, while m_clusters holds sums and member copies that update_clusters rebuilds from it.
 * assign_core needs seed_random before it, which sets the cluster count, the cap and the first
 * centres. multi_start keeps the cheapest of several seeded runs, and bipartition splits large
 * clusters when some of the requested ones came out empty.
 */
#include "fitter/fenro/h/fenro_kcluster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <map>
#include <numeric>
#include <sstream>
#include <tuple>

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "host/core/h/velmar_fstream.h"

namespace
{
// Bounds the refinement loop in assign_core, which otherwise ends at the first pass that changes
// no assignment.
constexpr int MAX_PASSES = 100;
constexpr int RESTARTS = 40;
// The fixed seed gives multi_start the same random sequence on every call, so its results can be
// repeated.
constexpr std::mt19937::result_type RESTART_SEED = 15485863;
constexpr const char* ECHO_FILE = "fenro_kcluster.echo";

float manhattan(float x, float y, std::pair<float, float> centre)
{
    return std::fabs(y - centre.second) + std::fabs(x - centre.first);
}

std::string fixed_text(float value, int decimals)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(decimals) << value;
    return out.str();
}

// An assignment candidate of one pass: the heap's top is the smallest distance.
struct PASS_ENTRY
{
    std::size_t point;
    std::size_t cluster;
    float distance;
};
// The standard heap functions keep the greatest element in front, so comparing with > puts the
// nearest pair there instead.
bool farther(const PASS_ENTRY& a, const PASS_ENTRY& b)
{
    return a.distance > b.distance;
}
} // namespace

std::string FENRO_KCLUSTER_POINT::text() const
{
    return "(" + fixed_text(x, 3) + ", " + fixed_text(y, 3) + ")";
}

// Works from the running sums, so it costs the same for any member count; an empty cluster gives
// (-1, -1) instead of dividing by zero.
std::pair<float, float> FENRO_KCLUSTER_CLUSTER::centroid() const
{
    if (n == 0)
        return {-1.0f, -1.0f};
    return {sum_x / static_cast<float>(n), sum_y / static_cast<float>(n)};
}

// Sums the members' Manhattan distances to their mean. For (0,0), (4,0) and (2,6) the mean is
// (2,2) and the cost is 4 + 4 + 4 = 12.
float FENRO_KCLUSTER_CLUSTER::cost() const
{
    const std::pair<float, float> centre = centroid();
    float cost = 0.0f;
    for (const FENRO_KCLUSTER_POINT& member : members)
        cost += manhattan(member.x, member.y, centre);
    return cost;
}

// The sums, n and members must change together: centroid reads only the sums and n, while cost
// also walks the members.
void FENRO_KCLUSTER_CLUSTER::add(const FENRO_KCLUSTER_POINT& point)
{
    sum_x += point.x;
    sum_y += point.y;
    ++n;
    members.push_back(point);
}

// Looks the point up by exact coordinates, so points at the same place are interchangeable here.
// Only the two clusters change; the cluster number kept in m_points is left as it was.
void FENRO_KCLUSTER_CLUSTER::move_point(const FENRO_KCLUSTER_POINT& point, FENRO_KCLUSTER_CLUSTER& other)
{
    const auto found = std::find_if(members.begin(), members.end(), [&](const FENRO_KCLUSTER_POINT& member) {
        return member.x == point.x && member.y == point.y;
    });
    if (!(found != members.end()))
        FENRO_INTERNAL_ERROR("ipop < np");
    // The argument may refer to an element of members, as it does when steal_closer_points passes
    // the farthest one, so the value is copied before erase shifts the elements.
    const FENRO_KCLUSTER_POINT moved = *found;
    members.erase(found);
    sum_x -= moved.x;
    sum_y -= moved.y;
    --n;
    other.add(moved);
}

// Points flow from this cluster into other, and the result tells whether any moved. With fewer
// than two members nothing is given, so the giver never ends up empty.
bool FENRO_KCLUSTER_CLUSTER::steal_closer_points(FENRO_KCLUSTER_CLUSTER& other)
{
    if (members.size() < 2)
        return false;
    const std::pair<float, float> centre = centroid();
    if (other.n == 0)
    {
        // An empty receiver has no centre to compare with, so it gets the member farthest from
        // this centre, the first such member on a tie.
        const auto farthest = std::max_element(members.begin(), members.end(),
                                               [&](const FENRO_KCLUSTER_POINT& a, const FENRO_KCLUSTER_POINT& b) {
                                                   return manhattan(a.x, a.y, centre) < manhattan(b.x, b.y, centre);
                                               });
        move_point(*farthest, other);
        return true;
    }
    const std::pair<float, float> other_centre = other.centroid();
    // Collected first and moved afterwards, because move_point erases from members and would
    // invalidate the loop over them. Both centres also stay fixed during the comparison.
    std::vector<FENRO_KCLUSTER_POINT> closer;
    for (const FENRO_KCLUSTER_POINT& member : members)
    {
        // Leaves at least one member behind: with three members the loop stops once two have been
        // collected.
        if (closer.size() + 1 >= members.size())
            break;
        if (manhattan(member.x, member.y, centre) > manhattan(member.x, member.y, other_centre))
            closer.push_back(member);
    }
    for (const FENRO_KCLUSTER_POINT& point : closer)
        move_point(point, other);
    return !closer.empty();
}

std::string FENRO_KCLUSTER_CLUSTER::text() const
{
    const std::pair<float, float> centre = centroid();
    return "c=(" + fixed_text(centre.first, 2) + ", " + fixed_text(centre.second, 2) + ") n=" + std::to_string(n);
}

FENRO_KCLUSTER::FENRO_KCLUSTER() : m_uniquify(FENRO_KEYS::KCLUSTER_UNIQUIFY_LOCATIONS.read())
{
    if (!FENRO_KEYS::KCLUSTER_DUMP_ECHO.read())
        return;
    // Append mode adds to the file's existing text instead of truncating it. This matters because
    // bipartition constructs a second object, which opens the same file while this one may still
    // have it open.
    m_echo_stream = std::make_unique<velmar_ofstream>(ECHO_FILE, std::ios_base::out | std::ios_base::app);
    m_echo = m_echo_stream->is_open();
    fenro_debug_printf("Attempting to open fenro_kcluster.echo; %s", m_echo ? "SUCCESS" : "FAIL");
    if (m_echo)
        *m_echo_stream << std::fixed << std::setprecision(2);
}

// Defined here because unique_ptr needs the complete stream type to delete it, and this file has
// that type.
FENRO_KCLUSTER::~FENRO_KCLUSTER() = default;

void FENRO_KCLUSTER::reset()
{
    // Four is what split_quadrants requires; the default mode of run goes there without
    // seed_random, which would otherwise set the count.
    m_k_clusters = 4;
    m_box = FENRO_FLOAT_BBOX{};
    m_points.clear();
    m_clusters.clear();
}

// Adds the point with cluster number 0 and widens the box used for the split midlines. m_clusters
// is not touched, so a seeding or a split has to follow.
void FENRO_KCLUSTER::add_point(float x, float y)
{
    m_points.push_back({x, y, 0});
    m_box.add(x, y);
}

// Fills m_points and returns, for each point, the indices of the locations it stands for. With
// uniquifying on, locations A, B, A become points A and B with lists {0, 2} and {1}, and a
// requested k of 3 drops to 2. With it off, points and locations match one to one and k is
// unchanged.
std::vector<std::vector<std::size_t>> FENRO_KCLUSTER::uniquify_locations(const std::vector<LOCATION>& locations,
                                                                         unsigned& k)
{
    std::vector<std::vector<std::size_t>> stands_for;
    if (!m_uniquify)
    {
        for (std::size_t i = 0; i < locations.size(); ++i)
        {
            add_point(locations[i].first, locations[i].second);
            stands_for.push_back({i});
        }
        return stands_for;
    }
    std::map<LOCATION, std::size_t> point_of;
    for (std::size_t i = 0; i < locations.size(); ++i)
    {
        // The current size of m_points is the index a new point is about to get, so the map entry
        // must be tried before add_point runs.
        const auto [found, added] = point_of.try_emplace(locations[i], m_points.size());
        if (added)
        {
            add_point(locations[i].first, locations[i].second);
            stands_for.emplace_back();
        }
        stands_for[found->second].push_back(i);
    }
    // There cannot be more non-empty clusters than distinct points, so k is lowered through the
    // reference and run continues with the smaller value.
    if (m_points.size() < k)
    {
        fenro_debug_printf("Limiting requested clusters %u to num unique locations %zu", k, m_points.size());
        k = static_cast<unsigned>(m_points.size());
    }
    fenro_debug_printf("QDUP: Uniquified %zu locations to %zu locations (kclusters=%d)", locations.size(),
                       m_points.size(), static_cast<int>(k));
    return stands_for;
}

// Mode 1 does one seeded run, mode 2 keeps the best of many, mode 3 also fills up missing clusters
// by bipartition, and any other mode cuts the box into quadrants without using k or max_size. The
// cap counts points, so locations merged into one point count once.
bool FENRO_KCLUSTER::run(int mode, const std::vector<LOCATION>* locations, std::vector<int>& assignment, unsigned k,
                         int max_size)
{
    if (!(locations != nullptr && !locations->empty()))
        FENRO_INTERNAL_ERROR("locations != nullptr && locations->size() > 0");
    // Checked before uniquifying, since that step may lower k and would then hide a request larger
    // than the input.
    if (!(k <= locations->size()))
        FENRO_INTERNAL_ERROR("kclusters <= locations->size()");
    reset();
    const std::vector<std::vector<std::size_t>> stands_for = uniquify_locations(*locations, k);
    const std::size_t num_points = m_points.size();
    if (!(k <= num_points))
        FENRO_INTERNAL_ERROR("kclusters <= num_points");
    if (echo_on())
    {
        *m_echo_stream << "BEGIN_ALL: k=" << k << " max_size=" << max_size << '\n';
        for (std::size_t i = 0; i < m_points.size(); ++i)
            *m_echo_stream << "P " << i << " @ " << m_points[i].text() << '\n';
    }
    switch (mode)
    {
    case 1:
        seed_random(k, max_size, nullptr);
        assign_core();
        break;
    case 2: multi_start(k, max_size); break;
    case 3:
        multi_start(k, max_size);
        bipartition(k);
        break;
    default: split_quadrants(); break;
    }
    if (echo_on())
        *m_echo_stream << "END_ALL: final_cost=" << total_cost() << " k=" << count_nonempty_clusters() << '\n';
    print_clusters();
    if (!(m_points.size() == num_points))
        FENRO_INTERNAL_ERROR("m_points.size() == num_points");
    // The output is indexed by input location: every location a point stands for receives that
    // point's cluster, so merged duplicates always stay together.
    assignment.assign(locations->size(), 0);
    for (std::size_t point = 0; point < stands_for.size(); ++point)
        for (const std::size_t location : stands_for[point])
            assignment[location] = m_points[point].cluster;
    return true;
}

// Shuffles the point indices and makes the first k points the sole members of clusters 0 to k-1.
// The other points keep their old numbers until assign_core places them. Without a generator the
// shuffle draws from std::rand, so its outcome depends on the state of that global sequence.
void FENRO_KCLUSTER::seed_random(unsigned k, int max_size, std::mt19937* generator)
{
    m_k_clusters = k;
    m_max_size = max_size;
    m_clusters.assign(k, FENRO_KCLUSTER_CLUSTER{});
    std::vector<std::size_t> order(m_points.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (generator != nullptr)
        std::shuffle(order.begin(), order.end(), *generator);
    else
        for (std::size_t i = 1; i < order.size(); ++i)
            std::swap(order[i], order[static_cast<std::size_t>(std::rand()) % (i + 1)]);
    // With fewer points than clusters the surplus clusters stay empty, which the min guards
    // against reading past order.
    for (std::size_t i = 0; i < std::min<std::size_t>(k, order.size()); ++i)
    {
        FENRO_KCLUSTER_POINT& point = m_points[order[i]];
        point.cluster = static_cast<int>(i);
        m_clusters[i].add(point);
    }
}

// Each pass fixes the centres, hands out all points in order of distance while respecting the cap,
// then rebuilds the clusters. A cap below 1 means no limit.
void FENRO_KCLUSTER::assign_core()
{
    if (!(m_clusters.size() == m_k_clusters))
        FENRO_INTERNAL_ERROR("m_clusters.size() == m_k_clusters");
    const bool limited = m_max_size >= 1;
    const std::size_t limit = limited ? static_cast<std::size_t>(m_max_size) : 0;
    // All points must fit or some would find no cluster with room: 3 clusters with a cap of 2 hold
    // 6 points, so 7 are refused. The product is formed in size_t so that a large cap does not
    // wrap in unsigned.
    if (limited && static_cast<std::size_t>(m_k_clusters) * limit < m_points.size())
    {
        fenro_debug_printf("Illegal clustering requested! max_size=%d, num_loads=%zu, num_clusters=%d", m_max_size,
                           m_points.size(), static_cast<int>(m_k_clusters));
        print_clusters();
        FENRO_INTERNAL_ERROR("is_legal");
    }
    if (echo_on())
        *m_echo_stream << "BEGIN_CORE: n=" << count_nonempty_clusters() << '\n';

    // Counts the points placed in the current pass. The n in m_clusters cannot serve for this,
    // since it still describes the previous membership until update_clusters runs.
    std::vector<std::size_t> pass_count(m_k_clusters);
    std::vector<std::pair<float, float>> centres(m_k_clusters);
    std::vector<PASS_ENTRY> heap;
    // The heap never grows beyond one entry per point, because an entry is pushed back only after
    // its predecessor was popped.
    heap.reserve(m_points.size());
    const auto has_room = [&](std::size_t cluster) { return !limited || pass_count[cluster] < limit; };
    // The nearest cluster with room; a later cluster wins only when strictly nearer.
    const auto nearest = [&](const FENRO_KCLUSTER_POINT& point, std::size_t& best, float& best_distance) {
        // One past the last index means that no cluster has room; best_distance is not written in
        // that case.
        best = m_k_clusters;
        for (std::size_t c = 0; c < m_k_clusters; ++c)
        {
            if (!has_room(c))
                continue;
            const float distance = manhattan(point.x, point.y, centres[c]);
            if (best == m_k_clusters || distance < best_distance)
            {
                best = c;
                best_distance = distance;
            }
        }
    };

    for (int pass = 0; pass < MAX_PASSES; ++pass)
    {
        std::fill(pass_count.begin(), pass_count.end(), 0);
        int changes = 0;
        std::vector<std::size_t> empty;
        for (std::size_t c = 0; c < m_clusters.size(); ++c)
            if (m_clusters[c].n == 0)
                empty.push_back(c);
        // Must come before the centres are read, so that an empty cluster that receives a point
        // gets a real position. The points moved here affect only the centres of this pass.
        if (!empty.empty())
            redistribute(empty);
        for (std::size_t c = 0; c < m_k_clusters; ++c)
            centres[c] = m_clusters[c].centroid();

        heap.clear();
        for (std::size_t p = 0; p < m_points.size(); ++p)
        {
            std::size_t best = 0;
            float distance = 0.0f;
            nearest(m_points[p], best, distance);
            // All counts are zero at this stage, so this is the nearest cluster outright; the cap
            // comes into play only while the heap is drained.
            heap.push_back({p, best, distance});
            std::push_heap(heap.begin(), heap.end(), farther);
        }
        while (!heap.empty())
        {
            const PASS_ENTRY top = heap.front();
            std::pop_heap(heap.begin(), heap.end(), farther);
            heap.pop_back();
            FENRO_KCLUSTER_POINT& point = m_points[top.point];
            // Nearer points are popped first and so claim the slots. With a cap of 1, centres at x
            // = 0 and x = 10 and points at x = 1 and x = 2, the first takes cluster 0 and the
            // second is queued again for cluster 1 with distance 8.
            if (has_room(top.cluster))
            {
                if (point.cluster != static_cast<int>(top.cluster))
                {
                    point.cluster = static_cast<int>(top.cluster);
                    ++changes;
                }
                ++pass_count[top.cluster];
                continue;
            }
            std::size_t best = 0;
            float distance = 0.0f;
            nearest(point, best, distance);
            if (!(best < m_k_clusters))
                FENRO_INTERNAL_ERROR("best_k < m_k_clusters");
            // The cluster just found full cannot be chosen again, since nearest skips clusters
            // without room; getting it back would mean an endless loop.
            if (best == top.cluster)
                FENRO_INTERNAL_ERROR(FENRO::safe_sprintf(
                    "Tried to assign block %s to cluster %d (size=%u, max_size=%d) twice; formerly dist=%.3f now "
                    "dist=%.3f",
                    point.text(), static_cast<int>(best), static_cast<unsigned>(pass_count[best]), m_max_size,
                    top.distance, distance));
            heap.push_back({top.point, best, distance});
            std::push_heap(heap.begin(), heap.end(), farther);
        }
        // Rebuilds members and sums from the points' numbers, which also discards the temporary
        // moves made by redistribute.
        update_clusters();
        if (echo_on())
            *m_echo_stream << "PASS " << pass << ": nc=" << changes << " nk=" << count_nonempty_clusters()
                           << " cost=" << total_cost() << '\n';
        if (changes == 0)
            break;
    }
}

// Runs seed_random and assign_core repeatedly and keeps the assignment with the lowest total cost.
// One generator serves all restarts, so each continues the random sequence instead of repeating
// the first seeding.
void FENRO_KCLUSTER::multi_start(unsigned k, int max_size)
{
    std::mt19937 generator(RESTART_SEED);
    std::vector<int> best;
    float best_cost = 0.0f;
    for (int i = 0; i < RESTARTS; ++i)
    {
        seed_random(k, max_size, &generator);
        assign_core();
        const float cost = total_cost();
        const int nk = count_nonempty_clusters();
        // The first run is always taken because best_cost has no meaning yet; after that only a
        // strictly lower cost replaces it, so the earliest run wins a tie.
        if (i == 0 || cost < best_cost)
        {
            fenro_debug_printf("Found best_cost = %f curr_best = %f i=%d k=%d", cost, best_cost, i, nk);
            if (echo_on())
                *m_echo_stream << "BEST_COST=" << cost << " PREV_BEST=" << best_cost << " i=" << i << " k=" << nk
                               << '\n';
            best = assignment();
            best_cost = cost;
        }
        else if (echo_on())
            *m_echo_stream << "COST=" << cost << " PREV_BEST=" << best_cost << " i=" << i << " k=" << nk << '\n';
    }
    // The members still hold the last restart's clustering, so the best one has to be put back.
    set_assignment(best);
    if (echo_on())
        *m_echo_stream << "RESTORED nk=" << count_nonempty_clusters() << " cost=" << total_cost() << '\n';
}

// Raises the number of non-empty clusters to target by halving the largest one step by step. It
// needs a finished assignment with m_k_clusters at least as large as target. Splitting only
// shrinks clusters, so a size cap that held before still holds.
void FENRO_KCLUSTER::bipartition(unsigned target)
{
    int nk = count_nonempty_clusters();
    if (nk == static_cast<int>(target))
        return;
    if (echo_on())
        *m_echo_stream << "BIPART: nk=" << nk << " target_k=" << target << '\n';
    // Saved before renumbering, so giving up later brings back the assignment and numbering the
    // caller had.
    const std::vector<int> backup = assignment();
    // Packs the used numbers into 0 to nk-1, which makes nk the first free number for a new
    // cluster.
    compact_clusters();
    if (echo_on())
        *m_echo_stream << "PASS " << 0 << ": nc=" << 0 << " nk=" << nk << " cost=" << total_cost() << '\n';

    // Largest cluster first, the higher index first on equal size.
    std::vector<std::pair<float, std::size_t>> heap;
    for (std::size_t c = 0; c < m_clusters.size(); ++c)
        if (m_clusters[c].n > 0)
            heap.emplace_back(static_cast<float>(m_clusters[c].n), c);
    std::make_heap(heap.begin(), heap.end());

    FENRO_KCLUSTER halves;
    for (int step = 1; nk < static_cast<int>(target) && !heap.empty(); ++step)
    {
        std::pop_heap(heap.begin(), heap.end());
        const std::size_t split_cluster = heap.back().second;
        heap.pop_back();

        halves.reset();
        // Runs parallel to the points in halves: entry i is the index in m_points of its point i.
        std::vector<std::size_t> members;
        for (std::size_t p = 0; p < m_points.size(); ++p)
            if (m_points[p].cluster == static_cast<int>(split_cluster))
            {
                halves.add_point(m_points[p].x, m_points[p].y);
                members.push_back(p);
            }
        // Splits without a cap, and also sets the cluster count of halves to 2, which the splits
        // below rely on.
        halves.multi_start(2, -1);
        if (halves.count_nonempty_clusters() != 2)
        {
            // Clustering can fail to give two groups, so the box midlines are tried. If both
            // directions work, y is kept when it costs no more than x; otherwise the x split is
            // made again, because each split overwrites the previous one.
            halves.split_by_x();
            if (halves.count_nonempty_clusters() == 2)
            {
                const float x_cost = halves.total_cost();
                halves.split_by_y();
                if (!(halves.count_nonempty_clusters() == 2 && halves.total_cost() <= x_cost))
                    halves.split_by_x();
            }
            else
            {
                halves.split_by_y();
                if (halves.count_nonempty_clusters() != 2)
                {
                    // Neither midline separates the points, as when they all coincide, so the
                    // splits made in earlier steps are dropped as well.
                    set_assignment(backup);
                    return;
                }
            }
        }

        // Half 0 keeps the old number and half 1 takes the free one, so the used numbers remain
        // without gaps for the next step.
        const std::size_t new_cluster = static_cast<std::size_t>(nk);
        int moves = 0;
        for (std::size_t i = 0; i < members.size(); ++i)
        {
            if (!(i < halves.points().size()))
                FENRO_INTERNAL_ERROR("i < m_points.size()");
            if (halves.points()[i].cluster == 1)
            {
                m_points[members[i]].cluster = static_cast<int>(new_cluster);
                ++moves;
            }
        }
        update_clusters();
        nk = count_nonempty_clusters();
        // The entry of the split cluster was popped above, so pushing both parts with their new
        // sizes leaves no outdated entry in the heap.
        for (const std::size_t c : {split_cluster, new_cluster})
        {
            heap.emplace_back(static_cast<float>(m_clusters[c].n), c);
            std::push_heap(heap.begin(), heap.end());
        }
        if (echo_on())
            *m_echo_stream << "PASS " << step << ": nc=" << moves << " nk=" << nk << " cost=" << total_cost() << '\n';
    }
}

// Cuts at the middle of the bounding box, not at the mean, so a side may stay empty. It fills
// m_clusters itself and needs no update_clusters afterwards.
void FENRO_KCLUSTER::split(SPLIT how)
{
    const float mid_x = (m_box.min_x + m_box.max_x) / 2.0f;
    const float mid_y = (m_box.min_y + m_box.max_y) / 2.0f;
    const unsigned needed = how == SPLIT::QUADRANTS ? 4 : 2;
    FENRO_ASSERT(m_k_clusters >= needed);
    m_clusters.assign(m_k_clusters, FENRO_KCLUSTER_CLUSTER{});
    for (FENRO_KCLUSTER_POINT& point : m_points)
    {
        const int right = point.x > mid_x ? 1 : 0;
        const int up = point.y > mid_y ? 1 : 0;
        // Points on a midline go to the lower side. With both midlines at 5, point (5, 8) gives
        // right = 0 and up = 1, so quadrant 2 * 0 + 1 = 1.
        point.cluster = how == SPLIT::BY_X ? right : how == SPLIT::BY_Y ? up : 2 * right + up;
        m_clusters[static_cast<std::size_t>(point.cluster)].add(point);
    }
}

void FENRO_KCLUSTER::split_by_x()
{
    split(SPLIT::BY_X);
}

void FENRO_KCLUSTER::split_by_y()
{
    split(SPLIT::BY_Y);
}

void FENRO_KCLUSTER::split_quadrants()
{
    split(SPLIT::QUADRANTS);
}

// Gives each empty cluster one point from the costliest cluster that can spare one. Only
// m_clusters changes, not the points' numbers, so the effect lasts until the next update_clusters.
void FENRO_KCLUSTER::redistribute(const std::vector<std::size_t>& empty_clusters)
{
    // Costliest first; on equal cost the higher index first.
    std::vector<std::pair<float, std::size_t>> heap;
    for (std::size_t c = 0; c < m_clusters.size(); ++c)
        if (m_clusters[c].n > 0)
            heap.emplace_back(m_clusters[c].cost(), c);
    std::make_heap(heap.begin(), heap.end());

    std::vector<std::size_t> popped;
    for (const std::size_t receiver : empty_clusters)
    {
        popped.clear();
        // A giver with a single member refuses and is set aside, and the next costliest is tried.
        // If none has two members, the receiver stays empty.
        while (!heap.empty() && heap.front().second != receiver)
        {
            std::pop_heap(heap.begin(), heap.end());
            const std::size_t giver = heap.back().second;
            heap.pop_back();
            popped.push_back(giver);
            const std::string before = m_clusters[giver].text();
            if (!m_clusters[giver].steal_closer_points(m_clusters[receiver]))
                continue;
            if (echo_on())
                *m_echo_stream << "REDIST FROM:" << giver << " " << before << " TO:" << receiver << " => "
                               << m_clusters[giver].text() << " " << m_clusters[receiver].text() << '\n';
            heap.emplace_back(m_clusters[receiver].cost(), receiver);
            std::push_heap(heap.begin(), heap.end());
            break;
        }
        // Givers return to the heap only after the search, or a refusing one would come up again
        // at once. Their cost is computed anew because the successful giver has lost a point.
        for (const std::size_t c : popped)
        {
            heap.emplace_back(m_clusters[c].cost(), c);
            std::push_heap(heap.begin(), heap.end());
        }
    }
}

int FENRO_KCLUSTER::count_nonempty_clusters() const
{
    return static_cast<int>(std::count_if(m_clusters.begin(), m_clusters.end(),
                                          [](const FENRO_KCLUSTER_CLUSTER& cluster) { return cluster.n > 0; }));
}

std::vector<int> FENRO_KCLUSTER::assignment() const
{
    std::vector<int> clusters;
    clusters.reserve(m_points.size());
    for (const FENRO_KCLUSTER_POINT& point : m_points)
        clusters.push_back(point.cluster);
    return clusters;
}

// Expects one number per point in m_points order, as assignment returns them, and rebuilds the
// clusters to match.
void FENRO_KCLUSTER::set_assignment(const std::vector<int>& clusters)
{
    if (!(clusters.size() == m_points.size()))
        FENRO_INTERNAL_ERROR("clusters->size() == m_points.size()");
    for (std::size_t p = 0; p < m_points.size(); ++p)
        m_points[p].cluster = clusters[p];
    update_clusters();
}

// Starts from empty clusters and adds every point again, so rounding errors from earlier additions
// and subtractions do not build up. Every number must lie in 0 to m_k_clusters-1.
void FENRO_KCLUSTER::update_clusters()
{
    m_clusters.assign(m_k_clusters, FENRO_KCLUSTER_CLUSTER{});
    for (const FENRO_KCLUSTER_POINT& point : m_points)
    {
        FENRO_ASSERT(point.cluster >= 0 && static_cast<unsigned>(point.cluster) < m_k_clusters);
        m_clusters[static_cast<std::size_t>(point.cluster)].add(point);
    }
    if (!echo_on())
        return;
    for (std::size_t c = 0; c < m_clusters.size(); ++c)
    {
        *m_echo_stream << "UPDATE " << c << " " << m_clusters[c].text() << ":";
        for (std::size_t p = 0; p < m_points.size(); ++p)
            if (m_points[p].cluster == static_cast<int>(c))
                *m_echo_stream << " " << p;
        *m_echo_stream << '\n';
    }
}

// Closes the gaps in the numbering while keeping the order: sizes {3, 0, 2} map cluster 2 to 1 and
// leave the empty one last. m_clusters must match the points on entry, or a point could pick up
// the -1 of an empty cluster. Returns whether any number changed.
bool FENRO_KCLUSTER::compact_clusters()
{
    std::vector<int> number(m_clusters.size(), -1);
    bool renumbered = false;
    int next = 0;
    for (std::size_t c = 0; c < m_clusters.size(); ++c)
        if (m_clusters[c].n > 0)
        {
            number[c] = next;
            renumbered = renumbered || next != static_cast<int>(c);
            ++next;
        }
    if (renumbered)
        for (FENRO_KCLUSTER_POINT& point : m_points)
            point.cluster = number[static_cast<std::size_t>(point.cluster)];
    update_clusters();
    return renumbered;
}

float FENRO_KCLUSTER::total_cost() const
{
    float cost = 0.0f;
    for (const FENRO_KCLUSTER_CLUSTER& cluster : m_clusters)
        if (cluster.n > 0)
            cost += cluster.cost();
    return cost;
}

void FENRO_KCLUSTER::print_clusters() const
{
    // Printed as dist, this is half the perimeter of the bounding box of all points, whereas the
    // dist of a cluster line is its cost.
    const float half_perimeter = (m_box.max_x - m_box.min_x) + (m_box.max_y - m_box.min_y);
    const float centre_x = (m_box.min_x + m_box.max_x) / 2.0f;
    const float centre_y = (m_box.min_y + m_box.max_y) / 2.0f;
    fenro_debug_printf("Orig: n=%d  dist=%0.f center=[%.0f, %.0f] clusters=%zu max_size=%d",
                       static_cast<int>(m_points.size()), half_perimeter, centre_x, centre_y, m_clusters.size(),
                       m_max_size);
    if (echo_on())
        *m_echo_stream << "ORIG: n=" << m_points.size() << " dist=" << half_perimeter << " center=[" << centre_x << ", "
                       << centre_y << "] nk=" << m_clusters.size() << " max_size=" << m_max_size << '\n';
    for (std::size_t c = 0; c < m_clusters.size(); ++c)
    {
        const FENRO_KCLUSTER_CLUSTER& cluster = m_clusters[c];
        const std::pair<float, float> centre = cluster.centroid();
        fenro_debug_printf("cluster[%zu]: n=%zu dist=%0.f centroid=[%.0f, %.0f]", c, cluster.n, cluster.cost(),
                           centre.first, centre.second);
        if (echo_on())
            *m_echo_stream << "cluster[" << c << "]: n=" << cluster.n << " cost=" << cluster.cost() << " centroid=["
                           << centre.first << ", " << centre.second << "]\n";
    }
}
