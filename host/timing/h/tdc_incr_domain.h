#pragma once
// Timing-domain keys and values of the analysis' WNS maps.

#include <map>

// {source clock, destination clock, launch clock, latch clock}; maps order and look up by the first two. All
// four -1 stands for the whole design.
struct TDC_INCR_WNS_DOMAIN
{
    int src_clock = -1;
    int dst_clock = -1;
    int launch_clock = -1;
    int latch_clock = -1;

    friend bool operator<(const TDC_INCR_WNS_DOMAIN& a, const TDC_INCR_WNS_DOMAIN& b)
    {
        return a.src_clock != b.src_clock ? a.src_clock < b.src_clock : a.dst_clock < b.dst_clock;
    }
    friend bool operator==(const TDC_INCR_WNS_DOMAIN& a, const TDC_INCR_WNS_DOMAIN& b)
    {
        return a.src_clock == b.src_clock && a.dst_clock == b.dst_clock;
    }
};

// Picoseconds: first = the domain's worst setup slack (what a WNS cost sums when negative), second = the
// worst slack (of the domain in a design map, of the node in a node map).
struct TDC_INCR_DOMAIN_VALUES
{
    int first = 0;
    int second = 0;

    friend bool operator==(const TDC_INCR_DOMAIN_VALUES&, const TDC_INCR_DOMAIN_VALUES&) = default;
};

using TDC_INCR_WNS_MAP = std::map<TDC_INCR_WNS_DOMAIN, TDC_INCR_DOMAIN_VALUES>;
