#include <gtest/gtest.h>

#include <vector>

#include "fitter/fenro/h/fenro_verify.h"
#include "host/core/h/msg_capture.h"
#include "tests/fenro_resyn/resyn_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {

using RESYN_MASKS::high;

// Old cone: root = d XOR c where d = a AND b (absorbed). Rewrites of it, right and wrong.
class VERIFY_TEST : public ResynDesign {
protected:
    VERIFY_TEST()
    {
        root = lut("root", high(0) ^ high(1), {"d", "c"});
        absorbed = lut("d", high(0) & high(1), {"a", "b"});
    }
    bool verify(const std::vector<CDB_ATOM_NODE*>& new_luts)
    {
        FENRO_VERIFIER verifier;
        const bool ok = fenro_verify_lut_equivalence(verifier, {root, absorbed}, new_luts);
        EXPECT_EQ(verifier.manager, nullptr);
        EXPECT_EQ(verifier.table, nullptr);
        return ok;
    }
    CDB_ATOM_NODE* root = nullptr;
    CDB_ATOM_NODE* absorbed = nullptr;
};

TEST_F(VERIFY_TEST, EqualRewritesPass)
{
    // The new root alone, reading the cone's inputs through other positions.
    EXPECT_TRUE(verify({lut("n_root", (high(2) & high(0)) ^ high(1), {"b", "c", "a"})}));
    // A divisor read by the new root.
    CDB_ATOM_NODE* divisor = lut("n_div", high(0) ^ high(1), {"c", "a"});
    EXPECT_TRUE(verify({divisor, lut("n_root2", (high(0) & high(1)) | (~high(0) & high(2)), {"b", "n_div", "c"})}));
}

TEST_F(VERIFY_TEST, DifferentFunctionsEndTheFlow)
{
    CDB_ATOM_NODE* wrong = lut("n_wrong", (high(0) | high(1)) ^ high(2), {"a", "b", "c"});
    FENRO_VERIFIER verifier;
    TEST_SUPPORT::expect_internal_error(
        [&] {
            fenro_verify_lut_equivalence(verifier, {root, absorbed}, {wrong});
        },
        "ret", "FENRO", "fitter/fenro/resyn/fenro_verify.cpp");
    EXPECT_EQ(verifier.manager, nullptr);
    EXPECT_EQ(verifier.table, nullptr);
}

TEST_F(VERIFY_TEST, EmptyListsCompareNothing)
{
    FENRO_VERIFIER verifier;
    EXPECT_FALSE(fenro_verify_lut_equivalence(verifier, {}, {root}));
    EXPECT_FALSE(fenro_verify_lut_equivalence(verifier, {root}, {}));
}

// Two absorbed LUTs reading the same terminal share its variable.
TEST_F(VERIFY_TEST, SharedTerminalIsOneVariable)
{
    CDB_ATOM_NODE* top = lut("top", high(0) & high(1), {"p", "q"});
    CDB_ATOM_NODE* p = lut("p", high(0) | high(1), {"x", "y"});
    CDB_ATOM_NODE* q = lut("q", high(0) ^ high(1), {"x", "z"});
    CDB_ATOM_NODE* flat = lut("flat", (high(0) | high(1)) & (high(0) ^ high(2)), {"x", "y", "z"});
    FENRO_VERIFIER verifier;
    EXPECT_TRUE(fenro_verify_lut_equivalence(verifier, {top, p, q}, {flat}));
}

}  // namespace
