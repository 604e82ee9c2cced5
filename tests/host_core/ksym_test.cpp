/*
 * Covers interned symbols: a name used in a namespace gives one symbol, equal on every later use,
 * with a small id behind it. The tests go through identity across namespaces, the null symbol,
 * namespaces that are symbols themselves, the scoped wrapper that refuses a foreign namespace, and
 * interning from several threads at once.
 */
#include <set>
#include <sstream>
#include <thread>

#include "host/core/h/ksym.h"
#include "host_core_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {

using KSYM_TEST = HOST_CORE_TEST;

TEST_F(KSYM_TEST, InterningIsPerNamespace)
{
    const KSYM ff = KSYM::use(KSYM_NAMESPACE::ATOM_TYPE, "FF");
    // Id 11 is the ATOM_TYPE namespace, so naming the namespace by constant or by symbol must lead
    // to the same entry.
    EXPECT_EQ(ff, KSYM::use(KSYM::from_id(11), "FF"));
    EXPECT_NE(ff, KSYM::use("FF"));
    EXPECT_NE(ff, KSYM::use(KSYM_NAMESPACE::ATOM_MODE, "FF"));
    EXPECT_EQ(KSYM::use("LUT6"), KSYM::use("LUT6"));

    EXPECT_STREQ(ff.cname(), "FF");
    EXPECT_EQ(ff.get_namespace().get_id(), KSYM_NAMESPACE::ATOM_TYPE);
    EXPECT_EQ(ff.get_full_name(), "ATOM_TYPE::FF");
    EXPECT_EQ(KSYM::use("LUT6").get_full_name(), "LUT6");
    EXPECT_TRUE(KSYM::use("LUT6").get_namespace().is_null());

    std::ostringstream text;
    // Streaming writes the bare name; only get_full_name adds the namespace.
    text << ff;
    EXPECT_EQ(text.str(), "FF");
}

TEST_F(KSYM_TEST, NullAndNamespaceSymbols)
{
    EXPECT_TRUE(KSYM::NULL_VALUE.is_null());
    EXPECT_EQ(KSYM::NULL_VALUE, KSYM());
    EXPECT_STREQ(KSYM::NULL_VALUE.cname(), "");
    EXPECT_STREQ(KSYM::from_id(KSYM_NAMESPACE::INPUT_PORT_TYPE).cname(), "INPUT_PORT_TYPE");
    // Interning a namespace's name without a namespace finds the predefined symbol, whose id
    // equals the constant.
    EXPECT_EQ(KSYM::use("DEV_ELEMENT").get_id(), KSYM_NAMESPACE::DEV_ELEMENT);
    EXPECT_FALSE(KSYM::use("ANY").is_null());
}

TEST_F(KSYM_TEST, ScopedSymbolChecksTheNamespace)
{
    using INPUT_PORT = KSYM_SCOPED_SYMBOL<KSYM_NAMESPACE::INPUT_PORT_TYPE>;
    const KSYM port = KSYM::use(KSYM_NAMESPACE::INPUT_PORT_TYPE, "DATAA");
    EXPECT_EQ(INPUT_PORT(port, "FENRO").get(), port);
    // Null belongs to no namespace, yet the wrapper accepts it as an absent port.
    EXPECT_TRUE(INPUT_PORT(KSYM::NULL_VALUE, "FENRO").get().is_null());

    TEST_SUPPORT::expect_internal_error(
        [] { INPUT_PORT(KSYM::use(KSYM_NAMESPACE::OUTPUT_PORT_TYPE, "COMBOUT"), "FENRO"); },
        "Symbol OUTPUT_PORT_TYPE::COMBOUT does not belong to namespace INPUT_PORT_TYPE", "FENRO");
}

TEST_F(KSYM_TEST, ConcurrentInterningGivesOneIdPerName)
{
    // The vector gets its full size before any thread starts, so the references the threads hold
    // stay valid.
    std::vector<std::vector<KSYM>> seen(4);
    std::vector<std::thread> threads;
    for (auto& symbols : seen)
        threads.emplace_back([&symbols] {
            for (int i = 0; i < 200; ++i)
                symbols.push_back(KSYM::use(KSYM_NAMESPACE::CELL_PORT, "port" + std::to_string(i)));
        });
    for (std::thread& thread : threads) thread.join();
    for (const auto& symbols : seen) EXPECT_EQ(symbols, seen[0]);
    // Equal lists alone would also pass if all names shared one id; 200 distinct symbols rule that
    // out.
    EXPECT_EQ(std::set<KSYM>(seen[0].begin(), seen[0].end()).size(), 200u);
    EXPECT_STREQ(seen[0][17].cname(), "port17");
}

}  // namespace
