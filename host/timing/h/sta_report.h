#pragma once
// Text summary of an up-to-date analysis: per domain the worst and total negative setup slack and the
// endpoint count, then the worst hold slack.

#include "host/timing/h/tdc_incr_domain.h"

#include <map>
#include <string>

class TDB_NETLIST;

// Setup figures of one (launch, latch) domain, in picoseconds.
struct STA_DOMAIN_SUMMARY
{
    std::string name; // "<launch clock> -> <latch clock>"
    int wns = 0;      // worst setup slack
    int tns = 0;      // sum of the negative endpoint slacks
    int failing_endpoints = 0;
    int endpoints = 0;
};

// Every domain of an up-to-date analysis, in domain order.
std::map<TDC_INCR_WNS_DOMAIN, STA_DOMAIN_SUMMARY> sta_domain_summaries(const TDB_NETLIST& netlist);

std::string sta_timing_summary(const TDB_NETLIST& netlist);
