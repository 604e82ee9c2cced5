#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fitter/tarvon/h/tarvon_ids.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class U2B2_PORT_MAP_DB;
class U2B2_TIMING_UTIL;

namespace TARVON {

class DEVICE_GRAPH;

// Candidate top-level-port nodes (TLPs) of a terminal: where a route may start for an output terminal,
// or must end for an input terminal. An empty list means the terminal has no mapping; an input whose
// first candidate is -1 cannot be routed to.
class ATOM_PORTMAP {
public:
    virtual std::vector<NODE_ID> get_iterm_tlps(const CDB_ATOM_ITERM* iterm) const = 0;
    virtual std::vector<NODE_ID> get_oterm_tlps(const CDB_ATOM_OTERM* oterm) const = 0;
    virtual ~ATOM_PORTMAP() = default;
};

// The port map over the host's user-to-block port mapping. A shared input of a six-input LUT gets its
// twin TLP as an extra candidate when multiple input TLPs are allowed (host setting
// `tarvon_allow_multiple_iterm_tlps`, default on), or is marked unroutable otherwise.
class U2B2_ATOM_PORTMAP : public ATOM_PORTMAP {
public:
    // Needs a current device and the host's port-mapping services (internal errors otherwise).
    explicit U2B2_ATOM_PORTMAP(DEVICE_GRAPH* graph);
    ~U2B2_ATOM_PORTMAP() override;
    U2B2_ATOM_PORTMAP(const U2B2_ATOM_PORTMAP&) = delete;
    U2B2_ATOM_PORTMAP& operator=(const U2B2_ATOM_PORTMAP&) = delete;

    std::vector<NODE_ID> get_iterm_tlps(const CDB_ATOM_ITERM* iterm) const override;
    std::vector<NODE_ID> get_oterm_tlps(const CDB_ATOM_OTERM* oterm) const override;

    bool allows_multiple_iterm_tlps() const { return m_allow_multiple_iterm_tlps; }

private:
    template <class TERM>
    std::vector<NODE_ID> mapped_tlps(const TERM* term) const;

    const U2B2_PORT_MAP_DB* m_portmap_db = nullptr;
    std::unique_ptr<U2B2_TIMING_UTIL> m_u2b2_timing_util;
    bool m_allow_multiple_iterm_tlps = true;
    DEVICE_GRAPH* m_graph;
};

// Whether a route can be searched between the terminals' top-level ports: the input has a first TLP that is
// a node and the output has at least one TLP. With `diagnose`, prints why not at debug level 2.
bool has_routable_tlps(const ATOM_PORTMAP& portmap, const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm,
                       bool diagnose);

// Whether the input's atom is a LUT whose LUT mode is "LUT6".
bool is_lut6_input(const CDB_ATOM_ITERM* iterm);

}  // namespace TARVON
