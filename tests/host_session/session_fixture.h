#pragma once

#include "host/session/h/host_session.h"
#include "tests/support/example_files.h"

#include <gtest/gtest.h>

#include <string>

using TEST_SUPPORT::example_path;

// A fresh session on the small base-29 example device.
class SessionOnTinyDevice : public ::testing::Test {
protected:
    SessionOnTinyDevice() { session.load_device(TEST_SUPPORT::example_device_path("tiny29")); }

    HOST_SESSION session;
};

// Checks that every routed net is one tree from its driver's port to each input's port, over edges of
// the routing graph, that a routed net has all its inputs routed, and that no node serves two nets.
// Answers the number of routed nets.
int expect_connected_routing_trees(const HOST_SESSION& session);
