#pragma once
// The state of one domain pass of incremental retiming: the costs and slacks the trials are judged
// against, the counters of the stop rule and the statistics, and what the current trial gathered. One
// object serves every domain in turn; each pass re-initialises it.

#include "fitter/fenro/h/fenro_irtm_obj.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/timing/h/tdc_incr_domain.h"

#include <list>
#include <string>

class IRTM_DOMAIN_STATE
{
public:
    // Reads the iteration settings.
    IRTM_DOMAIN_STATE();

    // The current domain's WNS in the design's map; unknown when the map lacks the domain.
    int get_domain_wns() const;
    // Prints the trace line of a trial, and counts it (a first hold trial re-bases the reference).
    void record_trial(const IRTM_OBJ& obj);
    // The share of accepted trials in percent, truncated toward zero.
    int accepted_percent() const;

    const TDC_INCR_WNS_DOMAIN* domain = nullptr;
    int cost = IRTM_SLACK_UNKNOWN;
    int worst_touched_slack = IRTM_SLACK_UNKNOWN;
    int ref_cost = IRTM_SLACK_UNKNOWN;
    int ref_slack = IRTM_SLACK_UNKNOWN;
    int start_slack = IRTM_SLACK_UNKNOWN;
    int domain_wns = IRTM_SLACK_UNKNOWN;
    int prev_domain_wns = IRTM_SLACK_UNKNOWN;
    int max_slack_distance = 0;
    bool at_wns = true;
    int num_hold_moves = 0;
    int num_non_crit_trials = 0;
    int num_crit_trials = 0;
    int num_trials = 0;
    int num_accepted = 0;
    std::list<CDB_ATOM_LOGICAL_PORT> setup_degraded;
    std::list<CDB_ATOM_LOGICAL_PORT> hold_failures;
    std::string name;

    const int max_non_crit_iterations;
    const int crit_iterations;
    const int setup_iterations;
    const int hold_iterations;
    const int max_batch_size;
    const int crit_range;
};
