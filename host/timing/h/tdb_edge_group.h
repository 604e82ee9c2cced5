#pragma once
// A node's fanin or fanout edges as iterable groups: `for (auto it = group.begin(netlist); it != group.end();
// ++it)` visits the edges in creation order (fanin groups only those of the asked fanin type).

#include "host/timing/h/tdb_constants.h"

#include <cstddef>
#include <iterator>
#include <vector>

class TDB_EDGE;
class TDB_NETLIST;
class TDB_NODE;

class TDB_EDGE_ITER
{
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TDB_EDGE*;
    using difference_type = std::ptrdiff_t;
    using pointer = TDB_EDGE**;
    using reference = TDB_EDGE*;

    TDB_EDGE_ITER(const TDB_NETLIST* netlist, const std::vector<int>* ids, std::size_t position, int fanin_type);

    TDB_EDGE* operator*() const;
    TDB_EDGE_ITER& operator++();
    TDB_EDGE_ITER operator++(int)
    {
        TDB_EDGE_ITER before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const TDB_EDGE_ITER& a, const TDB_EDGE_ITER& b) { return a.m_position == b.m_position; }

private:
    void skip_unmatched();

    const TDB_NETLIST* m_netlist;
    const std::vector<int>* m_ids;
    std::size_t m_position;
    int m_fanin_type;
};

class TDB_FANIN_EDGE_GROUP
{
public:
    explicit TDB_FANIN_EDGE_GROUP(const TDB_NODE* node, int fanin_type = TDB_EDGE_FANIN_TYPE_ALL);
    TDB_EDGE_ITER begin(const TDB_NETLIST* netlist) const;
    TDB_EDGE_ITER end() const;

private:
    const std::vector<int>* m_ids;
    int m_fanin_type;
};

class TDB_FANOUT_EDGE_GROUP
{
public:
    explicit TDB_FANOUT_EDGE_GROUP(const TDB_NODE* node);
    TDB_EDGE_ITER begin(const TDB_NETLIST* netlist) const;
    TDB_EDGE_ITER end() const;

private:
    const std::vector<int>* m_ids;
};
