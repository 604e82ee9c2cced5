#pragma once
// Text summary of an up-to-date analysis: per domain the worst and total negative setup slack and the
// endpoint count, then the worst hold slack.

#include <string>

class TDB_NETLIST;

std::string sta_timing_summary(const TDB_NETLIST& netlist);
