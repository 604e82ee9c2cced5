#pragma once

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// The register packed with a LUT in its ALE: the LUT's only driving output is walked load by load (no
// hierarchy crossing) up to the first load that is a packed register input (FENRO_DESIGN::
// is_packed_register_input, not strict); true when that register also has a single driving output, which
// is written with the load to the outs given. Needs the design of the running call.
bool find_packed_ff(const CDB_ATOM_NODE* lut, CDB_ATOM_ITERM** ff_iterm, CDB_ATOM_OTERM** ff_oterm);
