#pragma once

#include "host/session/h/host_session.h"

#include <gtest/gtest.h>

#include <string>

inline std::string example_path(const std::string& relative)
{
    return std::string(OSTREL_SOURCE_DIR) + "/examples/" + relative;
}

// A fresh session on the small base-29 example device.
class SessionOnTinyDevice : public ::testing::Test
{
protected:
    SessionOnTinyDevice() { session.load_device(example_path("devices/tiny29.dev")); }

    HOST_SESSION session;
};

// Checks that every routed net is one tree from its driver's port to each input's port, over edges of
// the routing graph, that a routed net has all its inputs routed, and that no node serves two nets.
// Answers the number of routed nets.
int expect_connected_routing_trees(const HOST_SESSION& session);
