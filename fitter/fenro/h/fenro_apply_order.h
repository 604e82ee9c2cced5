#pragma once
// The two orders the per-domain passes sort by (strict weak orders).

class FENRO_APPLY_DRIVER;
class FENRO_APPLY_SOLN;

// Larger margin first, then smaller area, then the lower driver atom id.
bool fenro_soln_order(const FENRO_APPLY_SOLN& a, const FENRO_APPLY_SOLN& b);
// Smaller order key first, then the lower driver atom id.
bool fenro_driver_order(const FENRO_APPLY_DRIVER& a, const FENRO_APPLY_DRIVER& b);
