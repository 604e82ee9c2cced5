#pragma once

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace TEST_SUPPORT {

// "clk -> clk2" -> {WNS before, WNS after} from the driver's per-domain tables of an optimiser phase (the last
// phase wins when several print the same domain).
inline std::map<std::string, std::pair<int, int>> estimated_wns(const std::string& out)
{
    std::map<std::string, std::pair<int, int>> wns;
    std::istringstream lines(out);
    std::string domain;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Timing domain ")) domain = line.substr(14, line.size() - 15);
        int before = 0;
        int after = 0;
        if (!domain.empty() && std::sscanf(line.c_str(), "  WNS %d ps %d ps", &before, &after) == 2)
            wns[domain] = {before, after};
    }
    return wns;
}

// "clk -> clk" -> routed WNS from the fit route's report ("  clk -> clk: WNS -80 ps, ..."); empty when the output
// has no such report.
inline std::map<std::string, int> routed_wns(const std::string& out)
{
    const std::size_t start = out.find("timing after the fit route");
    std::map<std::string, int> wns;
    std::istringstream lines(out.substr(start == std::string::npos ? out.size() : start));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(": WNS ");
        if (at != std::string::npos && line.starts_with("  "))
            wns[line.substr(2, at - 2)] = std::stoi(line.substr(at + 6));
    }
    return wns;
}

// The worst routed WNS over the domains the fit route reports; INT_MAX when the output has no such report.
inline int worst_routed_wns(const std::string& out)
{
    int worst = INT_MAX;
    for (const auto& [domain, wns] : routed_wns(out)) worst = std::min(worst, wns);
    return worst;
}

}  // namespace TEST_SUPPORT
