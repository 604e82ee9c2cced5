#pragma once

#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fitter/fenro/h/fenro_float_bbox.h"

class velmar_ofstream;

// K-means grouping of 2-D load locations with Manhattan distance, so that each group can be served by
// one copy of its driver: an optional limit on the points per cluster, restarts from a fixed seed,
// deterministic split seedings and a bipartition step that raises the number of non-empty clusters to
// the one asked for. With fenro_kcluster_dump_echo every step is echoed to "fenro_kcluster.echo".

struct FENRO_KCLUSTER_POINT
{
    float x;
    float y;
    int cluster;

    // "(x, y)" with three decimals.
    std::string text() const;
};

struct FENRO_KCLUSTER_CLUSTER
{
    float sum_x = 0.0f;
    float sum_y = 0.0f;
    std::size_t n = 0;
    std::vector<FENRO_KCLUSTER_POINT> members; // copies, in point order after a rebuild

    // (-1, -1) while empty.
    std::pair<float, float> centroid() const;
    // Sum of the members' Manhattan distances to the centroid.
    float cost() const;
    void add(const FENRO_KCLUSTER_POINT& point);
    // Moves members nearer to the other cluster's centroid over to it, never emptying this one; an empty other
    // cluster gets this cluster's farthest member. True when anything moved.
    bool steal_closer_points(FENRO_KCLUSTER_CLUSTER& other);
    // Moves the member at the point's x and y to the other cluster.
    void move_point(const FENRO_KCLUSTER_POINT& point, FENRO_KCLUSTER_CLUSTER& other);
    // "c=(x, y) n=count" with two decimals.
    std::string text() const;
};

class FENRO_KCLUSTER
{
public:
    using LOCATION = std::pair<float, float>;

    FENRO_KCLUSTER();
    ~FENRO_KCLUSTER();
    FENRO_KCLUSTER(const FENRO_KCLUSTER&) = delete;
    FENRO_KCLUSTER& operator=(const FENRO_KCLUSTER&) = delete;

    // Clusters the locations into at most k groups: mode 1 random seeding (the C library's generator) and one
    // refinement, 2 the best of 40 seeded restarts, 3 the restarts then bipartition up to k, any other mode
    // the quadrant split. Entry i of the assignment is location i's cluster. A max size below 1 means none.
    bool run(int mode, const std::vector<LOCATION>* locations, std::vector<int>& assignment, unsigned k, int max_size);

    // k back to 4, no points, no clusters, empty box; the max size stays.
    void reset();
    void add_point(float x, float y);
    // The points made from the locations, equal ones merged when uniquifying (k lowered to the number of points
    // when that is smaller); per point, the location indexes it stands for.
    std::vector<std::vector<std::size_t>> uniquify_locations(const std::vector<LOCATION>& locations, unsigned& k);

    // k empty clusters, then the first min(k, n) points of a shuffle each alone in a cluster. Without a
    // generator the shuffle draws from the C library's rand.
    void seed_random(unsigned k, int max_size, std::mt19937* generator);
    // Size-limited assignment passes until no point moves or 100 passes ran.
    void assign_core();
    // 40 restarts from one generator seeded with 15485863; the cheapest assignment is kept.
    void multi_start(unsigned k, int max_size);
    // Splits the largest clusters in two until `target` clusters are non-empty; undoes every split of the call
    // when a cluster cannot be split.
    void bipartition(unsigned target);
    // Seedings from the box centre: by x (0 left, 1 right), by y, or into quadrants 0 to 3.
    void split_by_x();
    void split_by_y();
    void split_quadrants();
    // Refills the listed empty clusters from the costliest non-empty ones.
    void redistribute(const std::vector<std::size_t>& empty_clusters);

    int count_nonempty_clusters() const;
    // One cluster index per point.
    void set_assignment(const std::vector<int>& clusters);
    // Rebuilds the k clusters from the points' cluster indexes.
    void update_clusters();
    // Renumbers the non-empty clusters 0, 1, ... in order; true when a number changed.
    bool compact_clusters();
    float total_cost() const;
    void print_clusters() const;

    unsigned k() const { return m_k_clusters; }
    const std::vector<FENRO_KCLUSTER_POINT>& points() const { return m_points; }
    const std::vector<FENRO_KCLUSTER_CLUSTER>& clusters() const { return m_clusters; }

private:
    enum class SPLIT
    {
        BY_X,
        BY_Y,
        QUADRANTS
    };
    void split(SPLIT how);
    std::vector<int> assignment() const;
    bool echo_on() const { return m_echo; }

    unsigned m_k_clusters = 4;
    int m_max_size = -1;
    bool m_echo = false;
    bool m_uniquify = true;
    std::unique_ptr<velmar_ofstream> m_echo_stream;
    std::vector<FENRO_KCLUSTER_POINT> m_points;
    std::vector<FENRO_KCLUSTER_CLUSTER> m_clusters;
    FENRO_FLOAT_BBOX m_box;
};
