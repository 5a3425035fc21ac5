// What pxflatten prints after a successful export.
#pragma once

#include <string>

namespace pxhost {

// Prints where the flattened movie is and what it holds: kind, tracks,
// preview, sizes, the layout at its start, and the reserve the movie resource took.
void printFlattenSummary(const std::string& outPath, const std::string& inPath);

}  // namespace pxhost
