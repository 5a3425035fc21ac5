// pxflatten info FILE [--json] [--preview-image OUT.png]: what a movie file holds and where.
//
// The description is built once, as a JSON document (camelCase field names);
// the text form is printed from that same document, so both say the same.
// Whether the movie is exportable is the flatten command's own answer
// (movie_answers: the plug-in's export check).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/refusal.h"
#include "inspect/export_answer.h"
#include "inspect/file_kind.h"
#include "inspect/info_command.h"
#include "inspect/kind_names.h"
#include "inspect/movie_geometry.h"
#include "inspect/preview_export.h"
#include "inspect/streaming_layout.h"
#include "inspect/tour_info.h"
#include "movara/big_endian.h"
#include "movara/host/movies.h"
#include "options/options.h"
#include "session/flatten_settings.h"
#include "session/plugin_session.h"

namespace {

using namespace movara::ops;
using nlohmann::ordered_json;

std::string code(MfFourCC v) { return pxhost::fourCCText(v); }

// Rounds to milliseconds: 1000 ticks at scale 600 give 1.667. A scale of zero or less gives 0
// instead of a division by it.
double secondsOf(int64_t ticks, int32_t scale) {
    if (scale <= 0) return 0;
    return std::round(double(ticks) / scale * 1000) / 1000;
}

ordered_json userDataOf(MfUserData list) {
    ordered_json items = ordered_json::array();
    if (list == nullptr) return items;
    // The walk starts from type 0 and asks for the type after the last one until it gets 0 back.
    // The limit of 4096 entries ends it even if a damaged list never does.
    for (MfFourCC type = mf_get_next_user_data_type(list, 0); type != 0 && items.size() < 4096;
         type = mf_get_next_user_data_type(list, type))
        items.push_back({{"type", code(type)}, {"count", mf_count_user_data_type(list, type)}});
    return items;
}

ordered_json referencesOf(MfTrack track) {
    ordered_json out = ordered_json::array();
    // The same walk as in userDataOf, limited to 1024 reference types.
    for (MfFourCC type = mf_get_next_track_reference_type(track, 0); type != 0 && out.size() < 1024;
         type = mf_get_next_track_reference_type(track, type)) {
        ordered_json ids = ordered_json::array();
        const int32_t n = mf_get_track_reference_count(track, type);
        // Reference numbers start at 1, not 0.
        for (int32_t i = 1; i <= n; ++i) {
            MfTrack to = mf_get_track_reference(track, type, i);
            // A reference that leads to no track is kept as 0, so that positions in the array
            // still match the reference numbers: [4, 0] means that the second one is dangling.
            ids.push_back(to ? mf_get_track_id(to) : 0);
        }
        out.push_back({{"type", code(type)}, {"tracks", ids}});
    }
    return out;
}

// The image size of a video track's first sample description; null for others.
ordered_json imageSizeOf(MfTrack track, MfFourCC mediaType) {
    if (mediaType != mfFourCC("vide")) return nullptr;
    MfMedia media = mf_get_track_media(track);
    // Starts out empty; the sample description call is given this handle to fill, and it belongs
    // to this function until it is disposed of below.
    MfHandle h = mf_new_handle(0);
    ordered_json size = nullptr;
    if (media != nullptr && h != nullptr) {
        mf_get_media_sample_description(media, 1, h);
        // The call's result is not looked at; the size of the handle tells whether a usable
        // description arrived. The height is the two bytes at offset 34, so 36 bytes are the least
        // that may be read.
        if (mf_get_handle_size(h) >= 36) {
            const uint8_t* d = reinterpret_cast<const uint8_t*>(*h);
            // The numbers are copied into the JSON value here, before the handle they are read
            // from is disposed of.
            size = {{"width", readBigEndian16(d + 32)}, {"height", readBigEndian16(d + 34)}};
        }
    }
    if (h != nullptr) mf_dispose_handle(h);
    return size;
}

ordered_json geometryJson(const pxhost::MovieGeometry& g) {
    if (g.panorama) {
        const auto& p = *g.panorama;
        // In these braces, nlohmann turns a list of pairs that each begin with a string into an
        // object. An element that breaks this pattern would turn the whole list into an array.
        return {{"panorama",
                 {{"width", p.width},
                  {"height", p.height},
                  {"type", p.type},
                  {"tilesAcross", p.tilesAcross},
                  {"tilesDown", p.tilesDown},
                  {"pan", {{"min", p.minPan}, {"max", p.maxPan}}},
                  {"tilt", {{"min", p.minTilt}, {"max", p.maxTilt}}},
                  {"fieldOfView", {{"min", p.minFieldOfView}, {"max", p.maxFieldOfView}}},
                  {"defaultView",
                   {{"pan", p.defaultPan}, {"tilt", p.defaultTilt}, {"fieldOfView", p.defaultFieldOfView}}}}}};
    }
    if (g.object) {
        // Reached only when there is no panorama, so the document never holds both geometries. The
        // view's seconds are rounded to milliseconds as in secondsOf.
        const auto& o = *g.object;
        return {{"object",
                 {{"columns", o.columns},
                  {"rows", o.rows},
                  {"viewStates", o.viewStates},
                  {"framesPerView", o.framesPerView},
                  {"viewWidth", o.viewWidth},
                  {"viewHeight", o.viewHeight},
                  {"viewSeconds", std::round(o.viewSeconds * 1000) / 1000},
                  {"pan", {{"min", o.minPan}, {"max", o.maxPan}}},
                  {"tilt", {{"min", o.minTilt}, {"max", o.maxTilt}}},
                  {"fieldOfView", o.fieldOfView},
                  {"defaultView", {{"pan", o.defaultPan}, {"tilt", o.defaultTilt}}}}}};
    }
    // Neither geometry is known. printGeometry then prints nothing, and the JSON shows null.
    return nullptr;
}

// Collects everything both output forms show. The printers read the fields through a const
// document, where nlohmann's operator[] requires the key to exist, so a field without a value is
// stored as null and not left out. The order of the assignments is the order of the JSON output,
// because ordered_json keeps it.
ordered_json describe(PluginSession& session, const std::string& path, MfMovie movie,
                      const movara::MovieFileLayout& layout) {
    ordered_json info;
    info["file"] = path;
    info["fileSize"] = layout.fileSize;
    // Whether flattening would refuse it, and why: the plug-in's own judgement, worded as flatten words it.
    pxhost::ExportAnswer answer = pxhost::answerExport(session, movie);
    // Kind 0 means that no VR kind was recognised. Only then is it useful to say what the file
    // looks like; a refused VR movie keeps the plug-in's reason alone.
    if (!answer.exportable && answer.kind == 0) answer.reason = pxhost::notVrReason(answer.reason, path);
    // Both branches are wrapped in ordered_json because the conditional operator needs one common
    // type for the code and the null.
    info["kind"] = answer.kind ? ordered_json(code(answer.kind)) : ordered_json(nullptr);
    info["kindName"] = pxhost::kindName(answer.kind);
    info["exportable"] = answer.exportable;
    info["refusal"] =
        answer.exportable ? ordered_json(nullptr) : ordered_json{{"code", answer.code}, {"reason", answer.reason}};
    const pxhost::StreamingLayout streaming = pxhost::streamingLayout(path, movie, true);
    info["streamingReady"] = streaming.ready;
    info["streamingNotReadyBecause"] = streaming.ready ? ordered_json(nullptr) : ordered_json(streaming.why);
    // Filled in by findCarriedPreview, and read only when that returns true.
    pxhost::CarriedPreview preview;
    if (pxhost::findCarriedPreview(movie, preview)) {
        info["preview"] = {
            {"in", preview.kind == pxhost::CarriedPreview::kTrack ? "track" : "panoramaSample"},
            {"track", preview.kind == pxhost::CarriedPreview::kTrack && preview.track
                          ? ordered_json(mf_get_track_id(preview.track))
                          : ordered_json(nullptr)},
            {"width", preview.width},
            {"height", preview.height},
            {"codec", preview.codecType ? ordered_json(code(preview.codecType)) : ordered_json(nullptr)}};
    } else {
        info["preview"] = nullptr;
    }
    info["geometry"] = geometryJson(pxhost::movieGeometry(movie, answer.kind));
    // The tour gets the streaming verdict found above, so that part has to be computed first.
    info["tour"] = pxhost::tourJson(movie, streaming.ready);
    const int32_t timeScale = mf_get_movie_time_scale(movie);
    const int32_t duration = mf_get_movie_duration(movie);
    info["timeScale"] = timeScale;
    info["duration"] = duration;
    info["durationSeconds"] = secondsOf(duration, timeScale);
    ordered_json tracks = ordered_json::array();
    for (const movara::TrackSummary& t : movara::summarizeTracks(movie)) {
        // The summary holds plain numbers; the track itself is looked up again by ID for its
        // dimensions, references and user data.
        MfTrack track = mf_get_movie_track_by_id(movie, t.id);
        // Track dimensions are 16.16 fixed-point numbers, hence the division by 65536 below:
        // 20971520 becomes 320.
        MfFixed w = 0, h = 0;
        mf_get_track_dimensions(track, &w, &h);
        ordered_json formats = ordered_json::array();
        for (MfFourCC f : t.formats) formats.push_back(code(f));
        // Two clocks appear side by side here. The track's duration counts in the movie's time
        // scale and is converted to seconds with it, while mediaDuration belongs to
        // mediaTimeScale.
        tracks.push_back({{"id", t.id},
                          {"mediaType", code(t.mediaType)},
                          {"enabled", t.enabled},
                          {"width", double(w) / 65536.0},
                          {"height", double(h) / 65536.0},
                          {"imageSize", imageSizeOf(track, t.mediaType)},
                          {"samples", t.sampleCount},
                          {"bytes", t.sampleBytes},
                          {"duration", t.duration},
                          {"durationSeconds", secondsOf(t.duration, timeScale)},
                          {"mediaTimeScale", t.mediaTimeScale},
                          {"mediaDuration", t.mediaDuration},
                          {"formats", formats},
                          {"edits", t.editCount},
                          {"chunks", t.chunkCount},
                          {"references", referencesOf(track)},
                          {"userData", userDataOf(mf_get_track_user_data(track))}});
    }
    info["tracks"] = tracks;
    info["userData"] = userDataOf(mf_get_movie_user_data(movie));
    ordered_json atoms = ordered_json::array();
    for (const auto& a : layout.atoms)
        atoms.push_back({{"type", code(a.type)}, {"offset", a.offset}, {"size", a.size}});
    info["atoms"] = atoms;
    info["movieResource"] = {
        {"offset", layout.moovOffset}, {"size", layout.moovSize}, {"compressed", layout.compressed}};
    return info;
}

// JSON with the document's fields one per line and nested values inline,
// ("userData": [{"type": "ctyp", "count": 1}]); the library encodes every
// string and number (UTF-8 kept, invalid bytes replaced).
std::string inlineJson(const ordered_json& v) {
    // Objects and arrays are assembled by hand because dump() offers either no blanks at all or
    // one line per element. The recursion reaches dump() only for single values, and an empty
    // object or array comes out as {} or [].
    if (v.is_object()) {
        std::string s = "{";
        for (auto it = v.begin(); it != v.end(); ++it)
            s += (it == v.begin() ? "" : ", ") + ordered_json(it.key()).dump() + ": " + inlineJson(it.value());
        return s + "}";
    }
    if (v.is_array()) {
        std::string s = "[";
        for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + inlineJson(v[i]);
        return s + "]";
    }
    // Strings such as the path or a four-character code need not be valid UTF-8. With its default
    // error handler dump() would throw on them; this one puts a replacement character in their
    // place.
    return v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

void printJson(const ordered_json& info) {
    std::string out = "{";
    for (auto it = info.begin(); it != info.end(); ++it) {
        out += (it == info.begin() ? "\n  " : ",\n  ") + ordered_json(it.key()).dump() + ": ";
        // The two long lists get one element per line, with each element inline. An empty one
        // takes the other branch and prints as [] on the line of its key.
        if ((it.key() == "tracks" || it.key() == "atoms") && !it.value().empty()) {
            out += "[";
            for (size_t i = 0; i < it.value().size(); ++i)
                out += (i ? ",\n    " : "\n    ") + inlineJson(it.value()[i]);
            out += "\n  ]";
        } else {
            out += inlineJson(it.value());
        }
    }
    std::printf("%s\n}\n", out.c_str());
}

// Turns a value into words for the text form: strings lose their JSON quotes, null becomes "none"
// and booleans "yes" or "no". Numbers, objects and arrays look as they do in the JSON, so large
// counts and offsets keep all their digits.
std::string str(const ordered_json& v) {
    if (v.is_null()) return "none";
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
    return inlineJson(v);
}

// For angles, sizes and seconds: %g drops trailing zeros, so 360.0 prints as 360. It keeps six
// significant digits, which is why byte counts and offsets go through str() instead. Anything that
// is not a number prints as 0.
std::string num(const ordered_json& v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v.is_number() ? v.get<double>() : 0.0);
    return buffer;
}

// What the file is: its kind, and whether it can be flattened, is laid out
// for streaming and carries a preview.
void printVerdicts(const ordered_json& info) {
    std::printf("file: %s (%s bytes)\n", str(info["file"]).c_str(), str(info["fileSize"]).c_str());
    std::printf("kind: %s (%s)\n", str(info["kind"]).c_str(), str(info["kindName"]).c_str());
    // The verdict has to be tested first: refusal is null for an exportable movie and has no
    // reason or code to read.
    if (info["exportable"].get<bool>())
        std::printf("exportable: yes\n");
    else
        std::printf("exportable: no: %s (%s)\n", str(info["refusal"]["reason"]).c_str(),
                    str(info["refusal"]["code"]).c_str());
    if (info["streamingReady"].get<bool>())
        std::printf("streaming-ready: yes\n");
    else
        std::printf("streaming-ready: no: %s\n", str(info["streamingNotReadyBecause"]).c_str());
    // A null track together with a non-null preview is how the document says that the preview sits
    // in the panorama sample.
    const ordered_json& preview = info["preview"];
    if (preview.is_null())
        std::printf("preview: none\n");
    else
        std::printf("preview: %s x %s '%s', %s\n", str(preview["width"]).c_str(), str(preview["height"]).c_str(),
                    str(preview["codec"]).c_str(),
                    preview["track"].is_null() ? "in the panorama sample" : ("track " + str(preview["track"])).c_str());
}

// The panorama's or the object movie's geometry.
void printGeometry(const ordered_json& info) {
    // May be null, for which contains() returns false, so a movie without known geometry simply
    // prints no line here.
    const ordered_json& geometry = info["geometry"];
    if (geometry.contains("panorama")) {
        const ordered_json& p = geometry["panorama"];
        // A field of view of 0 is one the records leave to the viewer.
        const auto fov = [](const ordered_json& v) {
            return v.is_number() && v.get<double>() == 0 ? "not recorded" : num(v);
        };
        // When both ends are 0 the words appear once for the whole range. If only the minimum is
        // 0, with a maximum of 90, the text is "not recorded..90".
        const ordered_json& range = p["fieldOfView"];
        const std::string fovRange =
            range["min"] == 0 && range["max"] == 0 ? "not recorded" : fov(range["min"]) + ".." + fov(range["max"]);
        std::printf(
            "panorama: %s x %s '%s' in %s x %s tiles; pan %s..%s, tilt %s..%s, field of view %s; "
            "default view pan %s, tilt %s, field of view %s\n",
            str(p["width"]).c_str(), str(p["height"]).c_str(), str(p["type"]).c_str(), str(p["tilesAcross"]).c_str(),
            str(p["tilesDown"]).c_str(), num(p["pan"]["min"]).c_str(), num(p["pan"]["max"]).c_str(),
            num(p["tilt"]["min"]).c_str(), num(p["tilt"]["max"]).c_str(), fovRange.c_str(),
            num(p["defaultView"]["pan"]).c_str(), num(p["defaultView"]["tilt"]).c_str(),
            fov(p["defaultView"]["fieldOfView"]).c_str());
    } else if (geometry.contains("object")) {
        const ordered_json& o = geometry["object"];
        std::printf(
            "object: %s columns x %s rows, %s view state(s), %s frame(s) per view of %s s; views %s x %s; "
            "pan %s..%s, tilt %s..%s, field of view %s; default view pan %s, tilt %s\n",
            str(o["columns"]).c_str(), str(o["rows"]).c_str(), str(o["viewStates"]).c_str(),
            str(o["framesPerView"]).c_str(), num(o["viewSeconds"]).c_str(), str(o["viewWidth"]).c_str(),
            str(o["viewHeight"]).c_str(), num(o["pan"]["min"]).c_str(), num(o["pan"]["max"]).c_str(),
            num(o["tilt"]["min"]).c_str(), num(o["tilt"]["max"]).c_str(), num(o["fieldOfView"]).c_str(),
            num(o["defaultView"]["pan"]).c_str(), num(o["defaultView"]["tilt"]).c_str());
    }
}

// The movie's time, its tracks and their references.
void printTracks(const ordered_json& info) {
    std::printf("movie: time scale %s, duration %s (%s s)\n", str(info["timeScale"]).c_str(),
                str(info["duration"]).c_str(), num(info["durationSeconds"]).c_str());
    // The column widths are repeated in the row format below; change both together or the headings
    // no longer stand over their columns.
    std::printf("tracks:\n  %4s  %-6s %-8s %8s %12s %9s %9s  %-11s %-11s %s\n", "ID", "type", "enabled", "samples",
                "bytes", "duration", "seconds", "size", "image", "formats");
    for (const auto& t : info["tracks"]) {
        std::string formats;
        for (const auto& f : t["formats"]) formats += (formats.empty() ? "" : ",") + f.get<std::string>();
        std::string size = num(t["width"]) + "x" + num(t["height"]);
        // Only video tracks with a readable sample description have an image size. It can differ
        // from the track's own size in the column before it.
        std::string image =
            t["imageSize"].is_null() ? "-" : str(t["imageSize"]["width"]) + "x" + str(t["imageSize"]["height"]);
        std::printf("  %4s  %-6s %-8s %8s %12s %9s %9s  %-11s %-11s %s\n", str(t["id"]).c_str(),
                    str(t["mediaType"]).c_str(), t["enabled"].get<bool>() ? "yes" : "no", str(t["samples"]).c_str(),
                    str(t["bytes"]).c_str(), str(t["duration"]).c_str(), num(t["durationSeconds"]).c_str(),
                    size.c_str(), image.c_str(), formats.c_str());
    }
    // Set at the first reference found in any track. It makes the heading appear once, and only
    // when there is something to put under it.
    bool any = false;
    for (const auto& t : info["tracks"])
        for (const auto& r : t["references"]) {
            if (!any) std::printf("track references:\n");
            any = true;
            std::string ids;
            for (const auto& id : r["tracks"]) ids += (ids.empty() ? "" : ", ") + str(id);
            std::printf("  track %s '%s' -> [%s]\n", str(t["id"]).c_str(), str(r["type"]).c_str(), ids.c_str());
        }
    if (!any) std::printf("track references: none\n");
}

// The user data of the movie and its tracks, and the file's top-level atoms.
void printUserDataAndLayout(const ordered_json& info) {
    // Lists the types as "'ctyp', 'NAVG' x2": the count is shown only when a type occurs more than
    // once.
    auto printUserData = [](const std::string& owner, const ordered_json& items) {
        std::string list;
        for (const auto& u : items)
            list += (list.empty() ? "" : ", ") + ("'" + str(u["type"]) + "'") +
                    (u["count"].get<int>() > 1 ? " x" + str(u["count"]) : "");
        std::printf("  %s: %s\n", owner.c_str(), list.empty() ? "none" : list.c_str());
    };
    std::printf("user data:\n");
    // The movie gets its line even when it has no user data, reading "none". Tracks without any
    // are skipped, to keep the list short.
    printUserData("movie", info["userData"]);
    for (const auto& t : info["tracks"])
        if (!t["userData"].empty()) printUserData("track " + str(t["id"]), t["userData"]);
    std::printf("layout:\n  %12s %12s  type\n", "offset", "size");
    for (const auto& a : info["atoms"])
        std::printf("  %12s %12s  '%s'\n", str(a["offset"]).c_str(), str(a["size"]).c_str(), str(a["type"]).c_str());
    const ordered_json& resource = info["movieResource"];
    std::printf("movie resource: %s bytes at %s%s\n", str(resource["size"]).c_str(), str(resource["offset"]).c_str(),
                resource["compressed"].get<bool>() ? " (compressed)" : "");
    // A file can hold several 'mdat' atoms, and each gets its own line.
    for (const auto& a : info["atoms"])
        if (a["type"] == "mdat")
            std::printf("media data: %s bytes at %s\n", str(a["size"]).c_str(), str(a["offset"]).c_str());
}

// The text form, from the same document as the JSON.
void printText(const ordered_json& info) {
    // Each part only reads the finished document and leaves it unchanged, so the order of these
    // calls decides nothing but the order of the text.
    printVerdicts(info);
    printGeometry(info);
    pxhost::printTourText(info["tour"]);
    printTracks(info);
    printUserDataAndLayout(info);
}

}  // namespace

// Goes from cheap checks to costly ones: options, operands, the file itself, and the plug-in only
// for the full description. Usage mistakes return kExitUsage, files or a plug-in that fail return
// kExitFailure. A movie that is refused for flattening is still described and returns kExitOk.
int runInfoCommand(int argc, char** argv) {
    pxhost::ParsedOptions parsed;
    std::string error;
    if (!pxhost::parseOptions(pxhost::infoCommand(), argc, argv, 1, parsed, &error)) {
        std::fprintf(stderr, "pxflatten info: %s\n", error.c_str());
        std::fputs("run 'pxflatten info --help' for the options\n", stderr);
        return kExitUsage;
    }
    // Tested before the operands, so that --help works without a file.
    if (parsed.has(pxhost::Opt::Help)) {
        pxhost::printHelp(pxhost::infoCommand(), stdout);
        return kExitOk;
    }
    // After this check there is exactly one operand, which makes operands[0] below valid.
    if (parsed.operands.size() != 1) {
        std::fputs(parsed.operands.empty() ? "pxflatten info: give the movie file to describe\n"
                                           : "pxflatten info: one movie file at a time\n",
                   stderr);
        pxhost::printHelp(pxhost::infoCommand(), stderr);
        return kExitUsage;
    }
    const std::string path = parsed.operands[0];
    const std::string previewPath = parsed.value(pxhost::Opt::PreviewImage);

    movara::MovieFileLayout layout;
    std::string detail;
    // The layout is read first, and the movie is opened only if that worked. One error variable
    // serves both steps, so the message below covers either of them.
    MfResult err = movara::inspectMovieFile(path, &layout, &detail);
    MfMovie movie = nullptr;
    if (err == kMfNoErr) err = movara::openMovieFile(path, &movie, &detail);
    if (err != kMfNoErr) {
        std::string looks = pxhost::lookalikeKind(path);
        // If the file resembles another format, that is named and the technical detail is left
        // out; otherwise the detail follows the result text. Unlike notVrReason, this also names a
        // text file. The temporary strings behind the c_str() calls live until the whole fprintf
        // statement is done.
        std::fprintf(stderr, "pxflatten info: %s: %s%s%s\n", path.c_str(),
                     looks.empty() ? "" : ("it is not a movie file: it looks like " + looks + ": ").c_str(),
                     pxhost::describeResultWithCode(err).c_str(),
                     looks.empty() && !detail.empty() ? (" (" + detail + ")").c_str() : "");
        return kExitFailure;
    }
    // --preview-image asks for the picture only; a movie without one is a failure to do that.
    if (!previewPath.empty()) {
        // The export is given the path, not this movie. Opening it served to report an unreadable
        // file with the message above. From the opening on, every way out of this function must
        // dispose of the movie once.
        mf_dispose_movie(movie);
        // A special file as the picture's target is a usage error, an interruption 128 + N, as everywhere.
        const int rc = writeCarriedPreview(path.c_str(), previewPath.c_str());
        // A usage error and statuses above 128 are passed on unchanged, so 130 stays 130. Every
        // other nonzero result becomes kExitFailure.
        if (rc != 0) return rc == kExitUsage || rc > 128 ? rc : kExitFailure;
        if (!parsed.has(pxhost::Opt::Quiet))
            std::printf("pxflatten info: wrote the preview of %s to %s\n", path.c_str(), previewPath.c_str());
        return kExitOk;
    }
    // Opened this late because neither the errors above nor --preview-image need the plug-in, so
    // they work even where it cannot be started.
    PluginSession session;
    std::string why;
    if (!session.open(&why)) {
        mf_dispose_movie(movie);
        std::fprintf(stderr, "pxflatten info: cannot start the plug-in: %s\n", why.c_str());
        return kExitFailure;
    }
    // Asked as flattening asks by default: tours included.
    pxhost::SettingsChanges tours;
    // Without this setting the answer could differ from that of the flatten command for a VR 2.0
    // movie of several nodes. It must be applied before describe(), which asks the plug-in for its
    // verdict.
    tours.tours = 1;
    if (pxhost::applySettings(session, "", tours, &why) != 0) {
        mf_dispose_movie(movie);
        std::fprintf(stderr, "pxflatten info: %s\n", why.c_str());
        return kExitFailure;
    }
    // Needs both the open session and the movie. The document owns copies of all its values, so
    // the movie can go before anything is printed.
    ordered_json info = describe(session, path, movie, layout);
    mf_dispose_movie(movie);

    if (parsed.has(pxhost::Opt::Json))
        printJson(info);
    else
        printText(info);
    return kExitOk;
}
