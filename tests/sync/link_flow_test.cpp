// The pending link flow: which plain link-complete redirect finishes a
// re-authentication.

#include <gtest/gtest.h>

#include "lib/state/link_flow.hpp"

namespace tavolen_lib {
namespace {

using namespace std::chrono_literals;
using Clock = PendingLinkFlow::Clock;

TEST(PendingLinkFlow, AnUpdateFlowOfTheLastHourIsFinishedOnceAndANewLinkReplacesIt) {
    PendingLinkFlow flow;
    EXPECT_EQ(flow.finish(), std::nullopt);  // nothing pending

    flow.record_update("item-1");
    EXPECT_EQ(flow.finish(Clock::now() + 59min), "item-1");
    EXPECT_EQ(flow.finish(), std::nullopt);  // used once

    flow.record_update("item-2");
    EXPECT_EQ(flow.finish(Clock::now() + 61min), std::nullopt);  // too old, and gone
    EXPECT_EQ(flow.finish(), std::nullopt);

    flow.record_update("item-3");
    flow.record_new();  // the user started a new link after it
    EXPECT_EQ(flow.finish(), std::nullopt);

    flow.record_new();
    flow.record_update("item-4");
    EXPECT_EQ(flow.finish(), "item-4");
}

}  // namespace
}  // namespace tavolen_lib
