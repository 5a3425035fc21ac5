#include "movie/tour_plan.h"

#include <unordered_map>

#include "panovex/vr_records.h"

namespace {

constexpr size_t kNone = SIZE_MAX;

// Node IDs to their first place in the list.
class NodeIndex {
public:
    explicit NodeIndex(const std::vector<TourNodeRecord>& nodes) {
        for (size_t i = 0; i < nodes.size(); ++i) places_.emplace(nodes[i].id, i);
    }
    size_t operator()(uint32_t id) const {
        const auto it = places_.find(id);
        return it == places_.end() ? kNone : it->second;
    }

private:
    std::unordered_map<uint32_t, size_t> places_;
};

PlannedNode atDefault(const std::vector<TourNodeRecord>& nodes, size_t i) {
    return {i, nodes[i].defaultPan, nodes[i].defaultTilt, nodes[i].defaultFieldOfView};
}

// The arrival view: each part the link gives, the node's default for the others.
PlannedNode arriving(const std::vector<TourNodeRecord>& nodes, size_t i, const TourLinkRecord& link) {
    namespace rec = panovex::record;
    PlannedNode p = atDefault(nodes, i);
    if (link.toValidFlags & rec::kLinkValidPan) p.pan = link.toPan;
    if (link.toValidFlags & rec::kLinkValidTilt) p.tilt = link.toTilt;
    if (link.toValidFlags & rec::kLinkValidFieldOfView) p.fieldOfView = link.toFieldOfView;
    return p;
}

}  // namespace

std::vector<PlannedNode> planTour(const std::vector<TourNodeRecord>& nodes, uint32_t defaultNodeId) {
    std::vector<PlannedNode> order;
    if (nodes.empty()) return order;
    const NodeIndex indexOf(nodes);
    std::vector<bool> placed(nodes.size(), false);
    size_t first = indexOf(defaultNodeId);
    if (first == kNone) first = 0;
    order.push_back(atDefault(nodes, first));
    placed[first] = true;

    // One distance at a time: the nodes the current ring links to, in
    // node-list order, each reached by the first link into it from the ring.
    std::vector<size_t> ring{first};
    while (!ring.empty()) {
        std::vector<bool> reached(nodes.size(), false);
        std::vector<PlannedNode> arrival(nodes.size());
        for (size_t from : ring)
            for (const TourLinkRecord& link : nodes[from].links) {
                const size_t to = indexOf(link.destination);
                if (to == kNone || placed[to] || reached[to]) continue;
                reached[to] = true;
                arrival[to] = arriving(nodes, to, link);
            }
        ring.clear();
        for (size_t i = 0; i < nodes.size(); ++i)
            if (reached[i]) {
                placed[i] = true;
                order.push_back(arrival[i]);
                ring.push_back(i);
            }
    }
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!placed[i]) order.push_back(atDefault(nodes, i));
    return order;
}
