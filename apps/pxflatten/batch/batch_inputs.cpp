/*
 * Turns the inputs of a batch into a flat list of movies paired with relative output paths, then
 * cuts that list into shards. Given folders are walked depth first when recursion is on, and each
 * path found keeps the folder's own name as its first part. Sharding goes purely by position, so
 * machines agree on their shares only when they see the same inputs in the same order.
 */
#include "batch/batch_inputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace pxhost {
namespace {

bool movieName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    auto ends = [&](const char* suffix) {
        std::string s = suffix;
        return lower.size() > s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
    };
    return ends(".mov") || ends(".qt");
}

void walk(const std::string& folder, const std::string& relative, std::vector<BatchItem>& items) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    // readdir returns names in no set order; sorting by bytes makes positions, and so shards,
    // repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st;
        // lstat describes a link itself, so a link with a movie's name is listed as an item,
        // whatever it points to.
        if (lstat(path.c_str(), &st) != 0) continue;
        // Links to folders are not followed, so that a loop cannot make the walk endless.
        if (S_ISDIR(st.st_mode)) {
            if (name[0] != '.') walk(path, relative + "/" + name, items);
        } else if (movieName(name)) {
            items.push_back({path, relative + "/" + name});
        }
    }
}

}  // namespace

std::vector<BatchItem> expandInputs(const std::vector<std::string>& inputs, bool recursive) {
    std::vector<BatchItem> items;
    for (const std::string& input : inputs) {
        struct stat st;
        const std::string name = batchOutputName(input);
        // stat follows links here, so a folder given through a link is still walked.
        if (recursive && stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::string folder = input;
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            walk(folder, name.empty() ? std::string(".") : name, items);
            continue;
        }
        items.push_back({input, name});
    }
    return items;
}

// The index must be at least 1. With 7 items, index 2 and count 3, positions 1 and 4 are taken.
std::vector<BatchItem> shardOf(const std::vector<BatchItem>& items, int index, int count) {
    if (count <= 1) return items;
    std::vector<BatchItem> out;
    for (size_t i = size_t(index - 1); i < items.size(); i += size_t(count)) out.push_back(items[i]);
    return out;
}

// Trailing slashes are ignored: "a/sub//" gives "sub", while "/", "." and ".." give "".
std::string batchOutputName(const std::string& input) {
    size_t end = input.find_last_not_of('/');
    if (end == std::string::npos) return "";
    size_t slash = input.rfind('/', end);
    std::string name = input.substr(slash == std::string::npos ? 0 : slash + 1,
                                    end - (slash == std::string::npos ? 0 : slash + 1) + 1);
    return name == "." || name == ".." ? "" : name;
}

}  // namespace pxhost
