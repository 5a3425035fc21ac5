// The plug-in's export check, asked through its selector, and its reason put
// into a sentence. The sentences name what the plug-in found; the rules that
// found it are the plug-in's alone.
#include "movie_answers.h"

#include "messages.h"
#include "movara/framework.h"
#include "movie_reasons.h"
#include "panovex/export_check.h"
#include "plugin_session.h"

namespace pxhost {

MovieAnswer answerMovie(PluginSession& session, MfMovie movie) {
    MovieAnswer answer;
    answer.kind = hostMovieKind(movie);
    int32_t reason = 0, detail = 0;
    const int32_t code = session.checkExport(movie, &reason, &detail);
    if (code == 0) {
        answer.exportable = true;
        return answer;
    }
    answer.code = code;
    const bool failure = reason == int32_t(panovex::ExportRefusal::other) ||
                         reason == int32_t(panovex::ExportRefusal::unreadableSamples);
    answer.refused = !failure;
    answer.reason = failure ? "" : refusalSentence(movie, reason, detail);
    if (answer.reason.empty()) answer.reason = describeResult(code);
    return answer;
}

}  // namespace pxhost
