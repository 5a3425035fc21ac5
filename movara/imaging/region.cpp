// Regions as unions of disjoint rectangles.
#include "imaging/region.h"

#include <algorithm>

namespace movara::imaging {

// Does set arithmetic on pixel areas held as lists of rectangles that never overlap. Subtraction
// is the core: appendRectMinus splits one rectangle around a cut, regionSubtractRect applies that
// to a whole list, and both regionSubtract and regionUnionRect are built on it. Empty rectangles
// are dropped before they are stored, so an empty list is the only form of an empty region.
bool rectIsEmpty(const MfRect& r) { return r.bottom <= r.top || r.right <= r.left; }

MfRect rectIntersection(const MfRect& a, const MfRect& b) {
    MfRect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
             std::min(a.right, b.right)};
    // Rectangles that miss each other would give crossed edges, such as left 10 and right 5; these
    // become all zeros.
    if (rectIsEmpty(r)) return MfRect{0, 0, 0, 0};
    return r;
}

bool rectContains(const MfRect& r, int h, int v) { return h >= r.left && h < r.right && v >= r.top && v < r.bottom; }

bool regionIsEmpty(const MfRegionRecord& region) { return region.rects.empty(); }

MfRect regionBounds(const MfRegionRecord& region) {
    if (region.rects.empty()) return MfRect{0, 0, 0, 0};
    // Starts from a real rectangle, since starting from zeros would stretch the bounds to the
    // origin.
    MfRect b = region.rects.front();
    for (const MfRect& r : region.rects) {
        b.top = std::min(b.top, r.top);
        b.left = std::min(b.left, r.left);
        b.bottom = std::max(b.bottom, r.bottom);
        b.right = std::max(b.right, r.right);
    }
    return b;
}

void regionSetEmpty(MfRegionRecord& region) { region.rects.clear(); }

void regionSetRect(MfRegionRecord& region, const MfRect& rect) {
    region.rects.clear();
    if (!rectIsEmpty(rect)) region.rects.push_back(rect);
}

void regionIntersectRect(MfRegionRecord& region, const MfRect& rect) {
    std::vector<MfRect> kept;
    for (const MfRect& r : region.rects) {
        MfRect i = rectIntersection(r, rect);
        if (!rectIsEmpty(i)) kept.push_back(i);
    }
    region.rects.swap(kept);
}

namespace {

// Appends the parts of r outside cut (at most four bands).
void appendRectMinus(const MfRect& r, const MfRect& cut, std::vector<MfRect>& out) {
    MfRect i = rectIntersection(r, cut);
    if (rectIsEmpty(i)) {
        out.push_back(r);
        return;
    }
    // The bands above and below take the full width, those beside only the height of the cut, so
    // none overlap. Cutting (2, 3, 5, 7) from (0, 0, 10, 10) leaves (0, 0, 2, 10), (5, 0, 10, 10),
    // (2, 0, 5, 3) and (2, 7, 5, 10).
    if (r.top < i.top) out.push_back(MfRect{r.top, r.left, i.top, r.right});
    if (i.bottom < r.bottom) out.push_back(MfRect{i.bottom, r.left, r.bottom, r.right});
    if (r.left < i.left) out.push_back(MfRect{i.top, r.left, i.bottom, i.left});
    if (i.right < r.right) out.push_back(MfRect{i.top, i.right, i.bottom, r.right});
}

}  // namespace

void regionSubtractRect(MfRegionRecord& region, const MfRect& rect) {
    if (rectIsEmpty(rect)) return;
    std::vector<MfRect> out;
    for (const MfRect& r : region.rects) appendRectMinus(r, rect, out);
    region.rects.swap(out);
}

void regionSubtract(const MfRegionRecord& a, const MfRegionRecord& b, MfRegionRecord& difference) {
    // Copies first, so that any of the three may alias.
    std::vector<MfRect> cuts = b.rects;
    MfRegionRecord result{a.rects};
    for (const MfRect& cut : cuts) regionSubtractRect(result, cut);
    difference.rects.swap(result.rects);
}

void regionUnionRect(MfRegionRecord& region, const MfRect& rect) {
    if (rectIsEmpty(rect)) return;
    // The new pixels are rect minus everything already held.
    MfRegionRecord added;
    added.rects.push_back(rect);
    // What is left overlaps nothing held, so it can simply be appended. With (0, 0, 10, 10) held,
    // adding (0, 5, 10, 15) appends (0, 10, 10, 15); a rectangle already covered appends nothing.
    for (const MfRect& r : region.rects) regionSubtractRect(added, r);
    region.rects.insert(region.rects.end(), added.rects.begin(), added.rects.end());
}

// Moving every rectangle by the same amount keeps them disjoint, provided the coordinates stay
// within 16 bits.
void regionOffset(MfRegionRecord& region, int dh, int dv) {
    for (MfRect& r : region.rects) {
        r.top = int16_t(r.top + dv);
        r.bottom = int16_t(r.bottom + dv);
        r.left = int16_t(r.left + dh);
        r.right = int16_t(r.right + dh);
    }
}

bool regionContains(const MfRegionRecord& region, int h, int v) {
    for (const MfRect& r : region.rects)
        if (rectContains(r, h, v)) return true;
    return false;
}

}  // namespace movara::imaging
