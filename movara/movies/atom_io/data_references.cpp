// 'dinf' and its 'dref': where a media's sample bytes are. A self-reference
// (flag 1) is the movie's own file; an 'alis' entry otherwise holds an alias
// record naming another file.
#include <climits>
#include <cstdlib>

#include "movara/alias.h"
#include "movies/atom_io/atom_io.h"

namespace movara::movies {

// The first 'dref' fills media.dataRefs in file order. Other children, a further 'dref' included,
// are kept whole for writeDataInformation to append after the one it builds.
void readDataInformation(Reader in, Media& media) {
    AtomIterator it(in);
    AtomView atom;
    bool seen = false;
    while (it.next(atom)) {
        if (atom.type != mfFourCC("dref") || seen) {
            media.dinfExtras.push_back(atom.whole());
            continue;
        }
        seen = true;
        Reader d = atom.payload();
        readFullHeader(d, "'dref'");
        // An entry takes at least 12 bytes: an 8-byte atom header and 4 bytes of version and
        // flags.
        uint32_t n = d.count(12, "'dref' entries");
        AtomIterator entries(d);
        AtomView entry;
        for (uint32_t i = 0; i < n; ++i) {
            if (!entries.next(entry)) fail("'dref' holds fewer entries than its count");
            Reader e = entry.payload();
            DataRef ref;
            ref.type = entry.type;
            FullHeader h = readFullHeader(e, "data reference");
            ref.version = h.version;
            ref.flags = h.flags;
            ref.data = e.bytes(e.remaining());
            media.dataRefs.push_back(std::move(ref));
        }
    }
}

std::optional<std::string> dataRefPath(const DataRef& ref, const std::string& moviePath) {
    if (ref.isSelf()) {
        if (moviePath.empty()) return std::nullopt;
        return moviePath;
    }
    if (ref.type == mfFourCC("alis")) return parseAliasRecord(ref.data.data(), ref.data.size());
    if (ref.type == mfFourCC("url ")) {
        std::string url(ref.data.begin(), ref.data.end());
        url = url.substr(0, url.find('\0'));
        const std::string scheme = "file://";
        if (url.compare(0, scheme.size(), scheme) == 0) url = url.substr(scheme.size());
        if (!url.empty() && url[0] == '/') return url;
    }
    return std::nullopt;
}

// realpath needs both files to exist, so a path not yet created matches only by identical
// spelling. An empty path matches nothing, not even another empty one.
bool samePath(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    char ra[PATH_MAX], rb[PATH_MAX];
    if (realpath(a.c_str(), ra) && realpath(b.c_str(), rb)) return std::string(ra) == std::string(rb);
    return false;
}

// References are re-expressed relative to the file being written. Saving /a.mov as /b.mov turns a
// self-reference into an alias of /a.mov, and an alias of /b.mov into an empty entry with flag 1.
// With an empty targetPath, or when neither case applies, the entry is copied with its own type,
// version, flags and data.
void writeDataInformation(Writer& out, const Media& media, const WriteContext& context) {
    size_t dinf = out.begin(mfFourCC("dinf"));
    size_t dref = out.beginFull(mfFourCC("dref"));
    out.u32(uint32_t(media.dataRefs.size()));
    for (const DataRef& ref : media.dataRefs) {
        auto path = dataRefPath(ref, context.moviePath);
        const bool intoTarget = path && !context.targetPath.empty() && samePath(*path, context.targetPath);
        if (intoTarget && !ref.isSelf()) {
            size_t at = out.beginFull(mfFourCC("alis"), 0, 1);
            out.end(at);
        } else if (ref.isSelf() && path && !intoTarget && !context.targetPath.empty()) {
            // The movie goes into another file: name the file that holds the data.
            size_t at = out.beginFull(mfFourCC("alis"), 0, 0);
            out.raw(makeAliasRecord(*path));
            out.end(at);
        } else {
            size_t at = out.beginFull(ref.type, ref.version, ref.flags);
            out.raw(ref.data);
            out.end(at);
        }
    }
    out.end(dref);
    for (const auto& x : media.dinfExtras) out.raw(x);
    out.end(dinf);
}

}  // namespace movara::movies
