#pragma once
// Exchange forms of the fit router's own records that are not plain member lists: the result file holds the
// success flag, the routing and the two port-change tables (as one record); the second flag and the per-sink
// results of an in-process run are not in it and come back false and empty.

#include <tuple>
#include <utility>

#include "fitter/tarvon/h/tarvon_fit_router_result.h"
#include "host/fitcore/h/fit_tie.h"
#include "kcore/h/ktl_tie_details_sys.h"

template <>
struct KTL::TIE_RECORD_ADAPTER<FIT_ROUTER::RESULT> {
    static auto members(const FIT_ROUTER::RESULT& result)
    {
        return std::tuple<const bool&, const FIT::ROUTING&,
                          std::tuple<const FIT_ROUTER::ITERM_PORT_CHANGES&, const FIT_ROUTER::OTERM_PORT_CHANGES&>>(
            result.success, result.routing, std::tie(result.iterm_port_changes, result.oterm_port_changes));
    }
    static FIT_ROUTER::RESULT build(
        std::tuple<bool, FIT::ROUTING, std::tuple<FIT_ROUTER::ITERM_PORT_CHANGES, FIT_ROUTER::OTERM_PORT_CHANGES>>&& m,
        TIE_INPUT&)
    {
        FIT_ROUTER::RESULT result;
        result.success = std::get<0>(m);
        result.routing = std::move(std::get<1>(m));
        result.iterm_port_changes = std::move(std::get<0>(std::get<2>(m)));
        result.oterm_port_changes = std::move(std::get<1>(std::get<2>(m)));
        return result;
    }
};
