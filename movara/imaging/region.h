// Regions: a set of pixels held as a union of disjoint rectangles.
//
// Shared by the port (its clip) and the region operations of the drawing
// area. Rectangles are (top, left, bottom, right); a rectangle with
// bottom <= top or right <= left is empty and never stored.
#pragma once

#include <vector>

#include "movara/types.h"

struct MfRegionRecord {
    std::vector<MfRect> rects;  // pairwise disjoint, none empty
};

namespace movara::imaging {

bool rectIsEmpty(const MfRect& r);
// The common part of a and b; an empty rectangle (all zero) when they do not meet.
MfRect rectIntersection(const MfRect& a, const MfRect& b);
bool rectContains(const MfRect& r, int h, int v);  // h = x, v = y; bottom and right excluded

bool regionIsEmpty(const MfRegionRecord& region);
// The smallest rectangle holding the region; all zero when it is empty.
MfRect regionBounds(const MfRegionRecord& region);
void regionSetEmpty(MfRegionRecord& region);
void regionSetRect(MfRegionRecord& region, const MfRect& rect);
void regionIntersectRect(MfRegionRecord& region, const MfRect& rect);
// difference = a minus b. Any of the three may be the same record.
void regionSubtract(const MfRegionRecord& a, const MfRegionRecord& b, MfRegionRecord& difference);
void regionSubtractRect(MfRegionRecord& region, const MfRect& rect);
// Adds the pixels of rect (kept disjoint).
void regionUnionRect(MfRegionRecord& region, const MfRect& rect);
void regionOffset(MfRegionRecord& region, int dh, int dv);
bool regionContains(const MfRegionRecord& region, int h, int v);

}  // namespace movara::imaging
