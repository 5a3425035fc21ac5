// The panorama properties of an XMP packet (the GPano namespace).
//
// A small bounded scanner rather than an XML library: the packet is at most a
// megabyte of text (64 KB in a JPEG), the properties wanted are a dozen flat
// values written either as attributes (prefix:Name="v") or as simple elements
// (<prefix:Name>v</prefix:Name>), and nothing needs entities, DTDs or nesting.
// The prefix is the one the packet binds to the namespace URI, whatever it is.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "authoring/authoring.h"

namespace authoring {
namespace {

constexpr char kPanoramaNamespace[] = "http://ns.google.com/photos/1.0/panorama/";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The prefix bound to the namespace (xmlns:P="URI"), or "" when there is none.
std::string panoramaPrefix(const std::string& xmp) {
    const std::string uri = kPanoramaNamespace;
    for (size_t at = xmp.find("xmlns:"); at != std::string::npos; at = xmp.find("xmlns:", at + 6)) {
        const size_t nameStart = at + 6, eq = xmp.find('=', nameStart);
        if (eq == std::string::npos || eq - nameStart > 64) continue;
        size_t q = eq + 1;
        while (q < xmp.size() && isSpace(xmp[q])) ++q;
        if (q >= xmp.size() || (xmp[q] != '"' && xmp[q] != '\'')) continue;
        if (xmp.compare(q + 1, uri.size(), uri) == 0 && q + 1 + uri.size() < xmp.size() &&
            xmp[q + 1 + uri.size()] == xmp[q]) {
            size_t end = eq;
            while (end > nameStart && isSpace(xmp[end - 1])) --end;
            return xmp.substr(nameStart, end - nameStart);
        }
    }
    return "";
}

// The text of prefix:name as an attribute or an element, trimmed.
bool property(const std::string& xmp, const std::string& prefix, const std::string& name, std::string* value) {
    const std::string qualified = prefix + ":" + name;
    for (size_t at = xmp.find(qualified); at != std::string::npos; at = xmp.find(qualified, at + 1)) {
        const size_t after = at + qualified.size();
        if (at == 0 || after >= xmp.size()) continue;
        const char before = xmp[at - 1];
        if (isSpace(before)) {  // attribute
            size_t q = after;
            while (q < xmp.size() && isSpace(xmp[q])) ++q;
            if (q >= xmp.size() || xmp[q] != '=') continue;
            ++q;
            while (q < xmp.size() && isSpace(xmp[q])) ++q;
            if (q >= xmp.size() || (xmp[q] != '"' && xmp[q] != '\'')) continue;
            const size_t close = xmp.find(xmp[q], q + 1);
            if (close == std::string::npos) return false;
            *value = xmp.substr(q + 1, close - q - 1);
            return true;
        }
        if (before == '<' && xmp[after] == '>') {  // element
            const size_t close = xmp.find("</" + qualified, after + 1);
            if (close == std::string::npos) return false;
            *value = xmp.substr(after + 1, close - after - 1);
            while (!value->empty() && isSpace(value->back())) value->pop_back();
            while (!value->empty() && isSpace(value->front())) value->erase(0, 1);
            return true;
        }
    }
    return false;
}

bool number(const std::string& xmp, const std::string& prefix, const char* name, double* out) {
    std::string text;
    if (!property(xmp, prefix, name, &text) || text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end != '\0' || !(v > -1e9 && v < 1e9)) return false;
    *out = v;
    return true;
}

}  // namespace

PanoramaMetadata parsePanoramaXmp(const std::string& xmp) {
    PanoramaMetadata m;
    const std::string prefix = panoramaPrefix(xmp);
    if (prefix.empty()) return m;
    std::string projection;
    if (property(xmp, prefix, "ProjectionType", &projection)) {
        if (projection == "equirectangular") m.projection = Projection::Equirectangular;
        if (projection == "cylindrical") m.projection = Projection::Cylindrical;
    }
    double v = 0;
    if (number(xmp, prefix, "FullPanoWidthPixels", &v)) m.fullWidth = v;
    if (number(xmp, prefix, "FullPanoHeightPixels", &v)) m.fullHeight = v;
    if (number(xmp, prefix, "CroppedAreaImageWidthPixels", &v)) m.croppedWidth = v;
    if (number(xmp, prefix, "CroppedAreaImageHeightPixels", &v)) m.croppedHeight = v;
    if (number(xmp, prefix, "CroppedAreaLeftPixels", &v)) m.croppedLeft = v;
    if (number(xmp, prefix, "CroppedAreaTopPixels", &v)) m.croppedTop = v;
    if (number(xmp, prefix, "InitialViewHeadingDegrees", &v)) m.initialHeading = v;
    if (number(xmp, prefix, "InitialViewPitchDegrees", &v)) m.initialTilt = v;
    if (number(xmp, prefix, "InitialHorizontalFOVDegrees", &v)) m.initialHorizontalFieldOfView = v;
    if (number(xmp, prefix, "PoseHeadingDegrees", &v)) m.poseHeading = v;
    return m;
}

}  // namespace authoring
