// One movie on its way through flattenMovie: what the phases find out and
// hand on, and the phases themselves. Each phase returns nothing when the
// movie may go on, else the refusal that ends it; flattenMovie runs them in
// order and is the one place that turns a refusal into the movie's outcome.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/host_movie.h"
#include "common/refusal.h"
#include "flatten/flatten_movie.h"
#include "output/output_target.h"

namespace pxhost {

// The file an export writes, removed again whatever way the export ends
// unless it has become OUT.
struct TempFile {
    std::string path;
    ~TempFile() {
        if (!path.empty()) unlink(path.c_str());
    }
    void keep() { path.clear(); }
};

struct FlattenJob {
    FlattenJob(const std::string& in, const std::string& out, const FlattenRun& run, PluginSession& session)
        : in(in), out(out), run(run), session(session), toStdout(out == "-") {}

    const std::string& in;
    const std::string& out;
    const FlattenRun& run;
    PluginSession& session;
    const bool toStdout;
    MovieOutcome result;  // the sizes and the kind as they are learnt

    struct stat inStat {};
    OutputTarget target;
    bool outExists = false;
    std::string asItWas = "nothing was written";  // what became of OUT, for the sentences
    HostMovie movie;
    TempFile temp;  // declared after the movie: removed before the movie is closed
    FileSpec destination{};
};

// Before anything is written: IN, OUT, the movie and the plug-in's judgement.
Refused checkInput(FlattenJob& job);
Refused checkOutput(FlattenJob& job);
Refused openMovie(FlattenJob& job);
Refused askThePlugin(FlattenJob& job);
// A movie already laid out for streaming: the note to print, or empty when
// it is not (or --force is given). To standard output it is copied as it is.
Refused alreadyLaidOut(FlattenJob& job, std::string* note);
Refused checkDataReferences(FlattenJob& job);
Refused checkPreviewImage(FlattenJob& job);

// Writing: the temporary file, the export, and OUT.
Refused makeTempFile(FlattenJob& job);
Refused exportMovie(FlattenJob& job);
Refused deliverOutput(FlattenJob& job);

}  // namespace pxhost
