// The legaliser's default locator: where a bumped or moved-out atom could go, by the location evaluation of
// its critical driver output.

#include "fitter/fenro/h/fenro_blegal.h"
#include "fitter/fenro/h/fenro_loc_eval.h"

std::vector<FENRO_BLEGAL_LOCATION> fenro_evaluate_locations(CDB_ATOM_OTERM* driver, CDB_ATOM_OTERM* pair_lut_output,
                                                            CDB_ATOM_ITERM* pair_data_input, const FENRO_WNS_MAP& map,
                                                            const FENRO_EXCLUDED_LABS* excluded)
{
    std::set<int> skipped;
    if (excluded != nullptr)
        for (const auto& [lab, is_excluded] : *excluded)
            if (is_excluded)
                skipped.insert(lab);
    FENRO_LOC_EVAL evaluator(driver, map, false, false);
    if (pair_lut_output != nullptr)
        evaluator.evaluate_paired_move(pair_lut_output, pair_data_input, &skipped);
    else
        evaluator.evaluate_locations(nullptr, nullptr, LOC_EVAL_MODE::MOVE_AND_DUP, &skipped);
    std::vector<FENRO_BLEGAL_LOCATION> locations;
    locations.reserve(evaluator.m_best.size());
    // The legaliser moves atoms into LABs: a place without one (found by the window scan) is no target.
    for (const LOC_CANDIDATE& candidate : evaluator.m_best)
        if (candidate.kind == LOC_KIND::MOVE && candidate.lab_id != -1)
            locations.push_back({candidate.lab_id, candidate.margin, candidate.sequence});
    return locations;
}
