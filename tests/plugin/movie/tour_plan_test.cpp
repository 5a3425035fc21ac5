// The order a tour is laid out in: breadth-first over links from the default
// node, ties in node-list order, each node around the view of its first
// incoming link (the parts the link's flags name), unreached nodes last.
#include <gtest/gtest.h>

#include <vector>

#include "movie/tour_plan.h"
#include "panovex/vr_records.h"

namespace {

using panovex::record::kLinkValidPan;
using panovex::record::kLinkValidTilt;

// Tilt 5 and field of view 60 are the same for every node, so a planned tilt other than 5 can only
// come from a link.
TourNodeRecord node(uint32_t id, float pan, std::vector<TourLinkRecord> links = {}) {
    TourNodeRecord n;
    n.id = id;
    n.type = mfFourCC("pano");
    n.defaultPan = pan;
    n.defaultTilt = 5;
    n.defaultFieldOfView = 60;
    n.links = std::move(links);
    return n;
}

// The flags decide which of pan and tilt count. With the default of 0 neither does, whatever
// values are passed.
TourLinkRecord link(uint32_t to, uint32_t valid = 0, float pan = 0, float tilt = 0) {
    TourLinkRecord l;
    l.destination = to;
    l.toValidFlags = valid;
    l.toPan = pan;
    l.toTilt = tilt;
    return l;
}

struct Expected {
    uint32_t id;
    float pan, tilt;
};

}  // namespace

TEST(TourPlan, NodesFollowLinkDistanceFromTheDefaultNode) {
    struct Case {
        const char* name;
        std::vector<TourNodeRecord> nodes;
        uint32_t defaultNode;
        std::vector<Expected> order;
    };
    // In the ring, the link into node 2 has only its pan flagged, so node 2 gets pan 90 but keeps
    // its own tilt 5; the link into node 3 flags both. The link back to node 1 changes nothing,
    // because the start node is already placed with its default view.
    const Case cases[] = {
        {"a ring 1 -> 2 -> 3 -> 1, arriving where the links say",
         {node(1, 10, {link(2, kLinkValidPan, 90)}), node(2, 20, {link(3, kLinkValidPan | kLinkValidTilt, 30, -10)}),
          node(3, 30, {link(1, kLinkValidPan, 0)})},
         1,
         {{1, 10, 5}, {2, 90, 5}, {3, 30, -10}}},
        {"ties at one distance in node-list order, not link order",
         {node(1, 0), node(2, 0), node(3, 0, {link(2), link(1)})},
         3,
         {{3, 0, 5}, {1, 0, 5}, {2, 0, 5}}},
        {"the first link into a node decides its view; later ones do not",
         {node(1, 0, {link(3, kLinkValidPan, 100)}), node(2, 0, {link(3, kLinkValidPan, 200)}), node(3, 50)},
         1,
         {{1, 0, 5}, {3, 100, 5}, {2, 0, 5}}},
        {"an arrival without valid flags is the node's default view",
         {node(1, 0, {link(2, 0, 123)}), node(2, 77)},
         1,
         {{1, 0, 5}, {2, 77, 5}}},
        {"nodes no link reaches come last in node-list order; links to missing nodes are ignored",
         {node(4, 0), node(1, 0, {link(9), link(3)}), node(2, 0), node(3, 0)},
         1,
         {{1, 0, 5}, {3, 0, 5}, {4, 0, 5}, {2, 0, 5}}},
        {"a default ID naming no node starts at the first node",
         {node(5, 1, {link(6)}), node(6, 2)},
         99,
         {{5, 1, 5}, {6, 2, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PlannedNode> order = planTour(c.nodes, c.defaultNode);
        // Stops here on a wrong count, since the loop indexes both lists by the same i.
        ASSERT_EQ(order.size(), c.order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            // A planned node holds a 0-based position in the node list and not an ID, so the ID is
            // looked up through the list.
            EXPECT_EQ(c.nodes[order[i].node].id, c.order[i].id) << i;
            EXPECT_EQ(order[i].pan, c.order[i].pan) << i;
            EXPECT_EQ(order[i].tilt, c.order[i].tilt) << i;
            // No link here carries a field of view, so each node keeps its default of 60.
            EXPECT_EQ(order[i].fieldOfView, 60) << i;
        }
    }
    // Without nodes there is no first node to fall back on, so the plan is empty even though a
    // default ID is given.
    EXPECT_TRUE(planTour({}, 1).empty());
}
