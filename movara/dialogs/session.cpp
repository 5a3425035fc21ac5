// Process-wide state of the dialogs: the display, the event script, the "no
// display" switch and what the last dialogs left behind.
#include <cstdlib>
#include <deque>

#include "dialogs/dialog_record.h"
#include "dialogs/hooks.h"
#include "dialogs/window_toolkit.h"
#include "movara/host/dialogs.h"

namespace movara::dialogs {
namespace {

// Keeps the dialogs' shared state in one Session that the host's setters fill and the dialog code
// reads. A script and the real display are separate sources of answers: displayAvailable accepts
// either, while realDisplayAvailable ignores the script. Scripted events are consumed from the
// front, and the listing and snapshot hold just the latest one recorded.
struct Session {
    std::deque<ScriptedDialogEvent> script;
    bool scripted = false;
    bool displayDisabled = false;
    bool displayOpen = false;
    std::string openFileFolder;
    std::vector<std::string> openFileListing;
    bool haveSnapshot = false;
    DialogSnapshot snapshot;
};

Session& session() {
    // Never deleted, so the state stays usable while static objects are destroyed at exit.
    static auto* s = new Session();
    return *s;
}

}  // namespace

bool openDisplay() {
    Session& s = session();
    // Success is remembered but failure is not, so a later call checks DISPLAY and tries the
    // toolkit again.
    if (s.displayOpen) return true;
    // Without a display name the window part is not even opened.
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    WindowToolkit* toolkit = windowToolkit();
    if (toolkit == nullptr || !toolkit->openDisplay()) return false;
    s.displayOpen = true;
    return true;
}

bool scriptActive() { return session().scripted; }

bool nextScriptedEvent(ScriptedDialogEvent& out) {
    Session& s = session();
    // An exhausted script stays active, so callers get false here instead of falling through to a
    // real window.
    if (s.script.empty()) return false;
    out = s.script.front();
    s.script.pop_front();
    return true;
}

const std::string& openFileWindowFolder() { return session().openFileFolder; }

void recordOpenFileWindowListing(std::vector<std::string> names) { session().openFileListing = std::move(names); }

void recordSnapshot(DialogSnapshot snapshot) {
    session().snapshot = std::move(snapshot);
    session().haveSnapshot = true;
}

// The switch is tested first, so a host that turned the display off never causes it to be opened
// from here.
bool realDisplayAvailable() { return !session().displayDisabled && openDisplay(); }

MfResult windowsUnavailable() {
    const char* name = std::getenv("DISPLAY");
    // windowToolkit() comes last because its first call loads the part. With the display switched
    // off the answer is kMfResNotFound, even if the part is missing.
    if (name != nullptr && *name != '\0' && !session().displayDisabled && windowToolkit() == nullptr)
        return kMfFrameworkPartMissing;
    return kMfResNotFound;
}

bool displayAvailable() { return session().scripted || realDisplayAvailable(); }

}  // namespace movara::dialogs

namespace movara {

void setDialogScript(const std::vector<ScriptedDialogEvent>& events) {
    auto& s = dialogs::session();
    s.script.assign(events.begin(), events.end());
    // Set even for an empty list, which makes dialogs run scripted with no events to answer them.
    s.scripted = true;
}

void clearDialogScript() {
    auto& s = dialogs::session();
    s.script.clear();
    s.scripted = false;
}

size_t remainingDialogScriptEvents() { return dialogs::session().script.size(); }

void setDialogDisplayDisabled(bool disabled) { dialogs::session().displayDisabled = disabled; }

bool dialogDisplayAvailable() { return dialogs::realDisplayAvailable(); }

void setOpenFileWindowFolder(const std::string& folder) { dialogs::session().openFileFolder = folder; }

bool lastDialogSnapshot(DialogSnapshot& snapshot) {
    if (!dialogs::session().haveSnapshot) return false;
    snapshot = dialogs::session().snapshot;
    return true;
}

std::vector<std::string> lastOpenFileWindowListing() { return dialogs::session().openFileListing; }

}  // namespace movara
