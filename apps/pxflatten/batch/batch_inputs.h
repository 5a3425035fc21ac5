// The movies of a batch: the inputs as given, folders walked with -r, every
// N-th taken for a shard, and those a report says were done left out.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace pxhost {

struct BatchItem {
    std::string input;
    std::string output;  // relative to DIR: "name.mov" or "folder/sub/name.mov"
};

// Expands the inputs; a folder without recursive becomes an item that the
// flattening refuses. Files in walked folders are taken when they end in .mov
// or .qt (any case) and do not start with '.'; the order is sorted, so that
// every machine computes the same shards.
std::vector<BatchItem> expandInputs(const std::vector<std::string>& inputs, bool recursive);

// The file name an input is written under in the directory ("" when it has none).
std::string batchOutputName(const std::string& input);

// Every count-th item from the index-th (1-based).
std::vector<BatchItem> shardOf(const std::vector<BatchItem>& items, int index, int count);

}  // namespace pxhost
