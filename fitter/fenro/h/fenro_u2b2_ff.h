#pragma once
// The port-mapping re-run over the atoms the timing facade saw change, when the facade is torn down.

template <typename T>
class AMM_ATOM_ATTR_SPARSE;

// Hands the design's LUTs, and registers unless fenro_u2b2_ff is off, that `seen` marks non-zero to one
// incremental run of the host's port-mapping director; nothing runs when none is marked.
void fenro_u2b2_ff(const AMM_ATOM_ATTR_SPARSE<int>* seen);
