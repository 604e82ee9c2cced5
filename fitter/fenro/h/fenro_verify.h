#pragma once
// Proof with BDDs that a group of new LUTs computes the function of the LUT cone it replaces.

#include <vector>

class BDD_QBDD_MGR;
class CDB_ATOM_NODE;
class FENRO_VARS;

// The caller's record of one check: the manager and the table exist only while the check runs.
struct FENRO_VERIFIER
{
    BDD_QBDD_MGR* manager = nullptr;
    FENRO_VARS* table = nullptr;
    int verbosity = 0; // non-zero prints the cones and the success line
};

// Old LUTs: the root, then every absorbed LUT in absorption order. New LUTs: in creation order, the new root
// last, each earlier one read by later ones. True when the functions are equal; false without comparing
// when a list is empty. Different functions are an internal error: a wrong rewrite never stays.
bool fenro_verify_lut_equivalence(FENRO_VERIFIER& verifier, const std::vector<CDB_ATOM_NODE*>& old_luts,
                                  const std::vector<CDB_ATOM_NODE*>& new_luts);
