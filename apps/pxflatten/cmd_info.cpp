// pxflatten info FILE [--json] [--preview-image OUT.png]: what a movie file holds and where.
//
// The kind is computed in the host (movie_reasons), with the plug-in's own rules (the
// plug-in's validation selector only answers whether a movie is exportable).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "messages.h"
#include "movara/host/movies.h"
#include "movie_reasons.h"
#include "panovex/movie_kind.h"
#include "preview_export.h"

namespace {

using namespace movara::ops;

// Describes a movie file by first gathering everything into an Info and then printing it as text
// or JSON. runInfoCommand reads the file's layout, opens the movie, and walks its tracks,
// references and user data; the movie is disposed before printing, so the printers depend on Info
// alone. A preview, if asked for, is written last and from the path, after the description has
// been printed.
const char* kindDescription(MfFourCC kind) { return panovex::namesOf(kind).description; }

struct Reference {
    MfFourCC type;
    std::vector<int32_t> ids;  // 0: empty slot
};

// One user data type and how many items of that type the list holds.
struct UserDataType {
    MfFourCC type;
    int count;
};

// Walks the track's reference types: passing 0 asks for the first type, passing the last one asks
// for the next, and 0 comes back at the end. Types and slots keep the order in which the movie
// gives them.
std::vector<Reference> referencesOf(MfTrack track) {
    std::vector<Reference> out;
    for (MfFourCC type = mf_get_next_track_reference_type(track, 0); type != 0;
         type = mf_get_next_track_reference_type(track, type)) {
        Reference r{type, {}};
        const int32_t n = mf_get_track_reference_count(track, type);
        // Reference indexes count from 1 to n inclusive.
        for (int32_t i = 1; i <= n; ++i) {
            MfTrack to = mf_get_track_reference(track, type, i);
            // An empty slot is kept as 0 and not skipped, so that each id stays at its own
            // position: slots holding track 3, nothing and track 5 give 3, 0, 5.
            r.ids.push_back(to ? mf_get_track_id(to) : 0);
        }
        out.push_back(r);
        // Bounds the walk if the types never reach 0. The test follows the push, so the list ends
        // with at most 1025 entries.
        if (out.size() > 1024) break;
    }
    return out;
}

// The same kind of walk as in referencesOf, started with 0 and ended by 0, here with at most 4097
// entries. A null list gives an empty result.
std::vector<UserDataType> userDataOf(MfUserData list) {
    std::vector<UserDataType> out;
    if (list == nullptr) return out;
    for (MfFourCC type = mf_get_next_user_data_type(list, 0); type != 0;
         type = mf_get_next_user_data_type(list, type)) {
        out.push_back({type, mf_count_user_data_type(list, type)});
        if (out.size() > 4096) break;
    }
    return out;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative, and
    // would be widened to a large value when formatted.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c > 0x7E) {
            // An escape takes six characters and the terminator, which fits in the eight bytes.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string code(MfFourCC v) { return pxhost::fourCCText(v); }

// What both printers read. references and trackUserData run parallel to tracks: entry i of each
// belongs to tracks[i], so the three must always grow together.
struct Info {
    std::string path;
    // 0 means that no kind was found; it prints as 0 in the text form and as null in JSON.
    MfFourCC kind = 0;
    int32_t timeScale = 0, duration = 0;
    std::vector<movara::TrackSummary> tracks;
    std::vector<std::vector<Reference>> references;        // per track
    std::vector<std::vector<UserDataType>> trackUserData;  // per track
    std::vector<UserDataType> movieUserData;
    movara::MovieFileLayout layout;
};

// Prints the form meant for reading, with fixed column widths. Sizes and offsets are cast to
// unsigned long long to match %llu whatever their own type is.
void printText(const Info& info) {
    std::printf("file: %s (%llu bytes)\n", info.path.c_str(), (unsigned long long)info.layout.fileSize);
    std::printf("kind: %s (%s)\n", info.kind ? code(info.kind).c_str() : "0", kindDescription(info.kind));
    std::printf("movie: time scale %d, duration %d\n", info.timeScale, info.duration);
    std::printf("tracks:\n  %4s  %-6s %-8s %8s %12s %9s  %s\n", "ID", "type", "enabled", "samples", "bytes", "duration",
                "formats");
    for (const auto& t : info.tracks) {
        std::string formats;
        // The separator goes in front of each entry except the first, which is recognised by the
        // string still being empty.
        for (MfFourCC f : t.formats) formats += (formats.empty() ? "" : ",") + code(f);
        std::printf("  %4d  %-6s %-8s %8d %12llu %9d  %s\n", t.id, code(t.mediaType).c_str(), t.enabled ? "yes" : "no",
                    t.sampleCount, (unsigned long long)t.sampleBytes, t.duration, formats.c_str());
    }
    bool any = false;
    for (size_t i = 0; i < info.tracks.size(); ++i)
        for (const Reference& r : info.references[i]) {
            // The heading waits for the first reference found, so that a movie without references
            // gets the single "none" line after the loop instead.
            if (!any) std::printf("track references:\n");
            any = true;
            std::string ids;
            for (int32_t id : r.ids) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
            std::printf("  track %d '%s' -> [%s]\n", info.tracks[i].id, code(r.type).c_str(), ids.c_str());
        }
    if (!any) std::printf("track references: none\n");
    // Joins the types into one line and adds a count only above one: a type held twice gets " x2"
    // after its quoted code, a single one gets nothing.
    auto printUserData = [](const char* owner, const std::vector<UserDataType>& items) {
        std::string list;
        for (const auto& u : items)
            list += (list.empty() ? "" : ", ") + ("'" + code(u.type) + "'") +
                    (u.count > 1 ? " x" + std::to_string(u.count) : "");
        std::printf("  %s: %s\n", owner, list.empty() ? "none" : list.c_str());
    };
    std::printf("user data:\n");
    printUserData("movie", info.movieUserData);
    // Tracks without user data are left out, while the movie's own line is always printed, with
    // "none" when it is empty.
    for (size_t i = 0; i < info.tracks.size(); ++i)
        if (!info.trackUserData[i].empty())
            printUserData(("track " + std::to_string(info.tracks[i].id)).c_str(), info.trackUserData[i]);
    std::printf("layout:\n  %12s %12s  type\n", "offset", "size");
    for (const auto& a : info.layout.atoms)
        std::printf("  %12llu %12llu  '%s'\n", (unsigned long long)a.offset, (unsigned long long)a.size,
                    code(a.type).c_str());
    std::printf("movie resource: %llu bytes at %llu%s\n", (unsigned long long)info.layout.moovSize,
                (unsigned long long)info.layout.moovOffset, info.layout.compressed ? " (compressed)" : "");
    // A file may hold several mdat atoms; each gets its own line.
    for (const auto& a : info.layout.atoms)
        if (a.type == mfFourCC("mdat"))
            std::printf("media data: %llu bytes at %llu\n", (unsigned long long)a.size, (unsigned long long)a.offset);
}

// Writes the JSON by hand, piece by piece. Each list puts its comma before an element whose index
// is not 0, so no trailing comma can appear and an empty list closes correctly. Text values pass
// through jsonString; numbers and booleans are written bare.
void printJson(const Info& info) {
    std::printf("{\n  \"file\": %s,\n  \"fileSize\": %llu,\n", jsonString(info.path).c_str(),
                (unsigned long long)info.layout.fileSize);
    std::printf("  \"kind\": %s,\n  \"exportable\": %s,\n", info.kind ? jsonString(code(info.kind)).c_str() : "null",
                panovex::canFlatten(info.kind) ? "true" : "false");
    std::printf("  \"timeScale\": %d,\n  \"duration\": %d,\n  \"tracks\": [", info.timeScale, info.duration);
    auto userDataJson = [](const std::vector<UserDataType>& items) {
        std::string s = "[";
        for (size_t k = 0; k < items.size(); ++k)
            s += std::string(k ? ", " : "") + "{\"type\": " + jsonString(code(items[k].type)) +
                 ", \"count\": " + std::to_string(items[k].count) + "}";
        return s + "]";
    };
    // The nested lists of a track are built as strings first, because the one printf below writes
    // the whole track object.
    for (size_t i = 0; i < info.tracks.size(); ++i) {
        const auto& t = info.tracks[i];
        std::string formats, refs;
        for (size_t k = 0; k < t.formats.size(); ++k)
            formats += std::string(k ? ", " : "") + jsonString(code(t.formats[k]));
        for (size_t k = 0; k < info.references[i].size(); ++k) {
            const Reference& r = info.references[i][k];
            std::string ids;
            // Empty slots appear as 0 here too, which keeps the positions within "tracks".
            for (size_t j = 0; j < r.ids.size(); ++j) ids += std::string(j ? ", " : "") + std::to_string(r.ids[j]);
            refs +=
                std::string(k ? ", " : "") + "{\"type\": " + jsonString(code(r.type)) + ", \"tracks\": [" + ids + "]}";
        }
        std::printf(
            "%s\n    {\"id\": %d, \"mediaType\": %s, \"enabled\": %s, \"samples\": %d, \"bytes\": %llu, "
            "\"duration\": %d, \"mediaTimeScale\": %d, \"mediaDuration\": %d, \"formats\": [%s], \"edits\": %d, "
            "\"chunks\": %d, \"references\": [%s], \"userData\": %s}",
            i ? "," : "", t.id, jsonString(code(t.mediaType)).c_str(), t.enabled ? "true" : "false", t.sampleCount,
            (unsigned long long)t.sampleBytes, t.duration, t.mediaTimeScale, t.mediaDuration, formats.c_str(),
            t.editCount, t.chunkCount, refs.c_str(), userDataJson(info.trackUserData[i]).c_str());
    }
    std::printf("\n  ],\n  \"userData\": %s,\n  \"atoms\": [", userDataJson(info.movieUserData).c_str());
    for (size_t k = 0; k < info.layout.atoms.size(); ++k) {
        const auto& a = info.layout.atoms[k];
        std::printf("%s\n    {\"type\": %s, \"offset\": %llu, \"size\": %llu}", k ? "," : "",
                    jsonString(code(a.type)).c_str(), (unsigned long long)a.offset, (unsigned long long)a.size);
    }
    std::printf("\n  ],\n  \"movieResource\": {\"offset\": %llu, \"size\": %llu, \"compressed\": %s}\n}\n",
                (unsigned long long)info.layout.moovOffset, (unsigned long long)info.layout.moovSize,
                info.layout.compressed ? "true" : "false");
}

// The stream is a parameter because --help prints to standard output, while wrong usage prints to
// standard error.
void printInfoUsage(FILE* out) {
    std::fputs(
        "usage: pxflatten info FILE [--json] [--preview-image OUT.png]\n"
        "  --json                  print the description as JSON\n"
        "  --preview-image OUT.png write the preview a flattened panorama carries as a PNG file\n",
        out);
}

}  // namespace

// Reads its own arguments instead of using the shared option tables. The arguments are checked in
// full before the file is touched.
int runInfoCommand(int argc, char** argv) {
    std::string path, previewPath;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            printInfoUsage(stdout);
            return kExitOk;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--preview-image") {
            // The next argument is taken as the name whatever it begins with; a missing or empty
            // one is refused.
            if (i + 1 >= argc || !*argv[i + 1]) {
                std::fputs("pxflatten info: --preview-image needs a file name\n", stderr);
                return kExitUsage;
            }
            // The increment steps over the name, so the loop does not take it for the movie file.
            previewPath = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            // Reached by whatever else starts with '-', a lone "-" included, so this command does
            // not read standard input.
            std::fprintf(stderr, "pxflatten info: unknown option '%s'\n", a.c_str());
            printInfoUsage(stderr);
            return kExitUsage;
        } else if (path.empty()) {
            path = a;
        } else {
            std::fputs("pxflatten info: one movie file at a time\n", stderr);
            return kExitUsage;
        }
    }
    if (path.empty()) {
        printInfoUsage(stderr);
        return kExitUsage;
    }

    Info info;
    info.path = path;
    std::string detail;
    // The layout comes first, and the movie is opened only if that worked. Both calls share err
    // and detail, so one message serves either failure.
    MfResult err = movara::inspectMovieFile(path, &info.layout, &detail);
    MfMovie movie = nullptr;
    if (err == kMfNoErr) err = movara::openMovieFile(path, &movie, &detail);
    if (err != kMfNoErr) {
        std::fprintf(stderr, "pxflatten info: %s: %s%s%s\n", path.c_str(), pxhost::describeResultWithCode(err).c_str(),
                     detail.empty() ? "" : ": ", detail.c_str());
        return kExitFailure;
    }
    info.kind = pxhost::hostMovieKind(movie);
    info.timeScale = mf_get_movie_time_scale(movie);
    info.duration = mf_get_movie_duration(movie);
    info.tracks = movara::summarizeTracks(movie);
    // Adds exactly one entry per track to both lists, empty or not, which keeps their indexes in
    // step with info.tracks.
    for (const auto& t : info.tracks) {
        MfTrack track = mf_get_movie_track_by_id(movie, t.id);
        info.references.push_back(referencesOf(track));
        info.trackUserData.push_back(userDataOf(mf_get_track_user_data(track)));
    }
    info.movieUserData = userDataOf(mf_get_movie_user_data(movie));
    // The last use of the movie: everything the printers need has been copied into info by now.
    mf_dispose_movie(movie);

    if (json)
        printJson(info);
    else
        printText(info);

    if (!previewPath.empty()) {
        const int rc = writeCarriedPreview(path.c_str(), previewPath.c_str());
        // A code from 1 to kExitCancelled is passed on as the exit status; a negative or larger
        // one becomes kExitFailure.
        if (rc != 0) return rc > 0 && rc <= kExitCancelled ? rc : kExitFailure;
    }
    return kExitOk;
}
