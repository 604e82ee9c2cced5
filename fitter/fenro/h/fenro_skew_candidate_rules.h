#pragma once
// Whether a register is worth a skew step, from its two margins: it must be critical (its input within the
// crit range, or its output within the setup guard band) and the margins must differ by at least the
// smallest skew worth applying, since a step moves slack from one side to the other.

// The limits of the rule (the skew core's keys).
struct FENRO_SKEW_CANDIDATE_LIMITS
{
    int crit_range = 35;       // fenro_skew_crit_range; 0 or below: every register is critical
    int setup_skew_delta = 5;  // fenro_setup_skew_delta
    int min_skew_value = 70;   // fenro_min_skew_value
    bool prev_results = false; // a run on the registers of an earlier step's failures: the gap is the output
                               // margin
    bool ideal_flow = false;   // ideal clock edges: no criticality test
};

bool fenro_is_skew_candidate(int input_margin, int output_margin, const FENRO_SKEW_CANDIDATE_LIMITS& limits);
