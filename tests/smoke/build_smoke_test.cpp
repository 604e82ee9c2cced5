/*
 * Passes once the test program has linked and started; checks nothing else.
 */
#include <gtest/gtest.h>

TEST(BuildSmoke, LinksAllLibraries) { SUCCEED(); }
