#pragma once

#include <memory>

class DSPF_DELAY_CORNER;
class TDB_TIMING_MODEL;

namespace TARVON {

// The parasitic-data corner of a timing model: its speed grade, the voltage and temperature of its operating
// corner and the grade revision of its model; null when the host has no such corner.
std::unique_ptr<DSPF_DELAY_CORNER> get_dspf_delay_corner(const TDB_TIMING_MODEL& timing_model);

}  // namespace TARVON
