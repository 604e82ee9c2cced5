#pragma once
// Histogram of timing endpoints (register and LUT-fed terminals) by logic depth: the number of cell inputs
// on the deepest non-clock path back to a keeper. Printed at debug level 2.

#include <map>

class FENRO_TDB_API;
class TDB_NETLIST;

class FENRO_DEPTH_REPORT
{
public:
    FENRO_DEPTH_REPORT(TDB_NETLIST* netlist, FENRO_TDB_API* facade) : m_netlist(netlist), m_facade(facade) {}

    // Brings the timing netlist up to date, counts the endpoints per depth and prints the histogram;
    // answers the counts (depth -> endpoints).
    std::map<int, int> show_endpoint_depth_histogram() const;

private:
    TDB_NETLIST* m_netlist;
    FENRO_TDB_API* m_facade;
};
