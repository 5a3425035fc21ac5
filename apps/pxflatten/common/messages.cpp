/*
 * Turns numeric results into wording and exit statuses. The wording comes from one table, and
 * describeResultWithCode builds on describeResult, so a new row changes both forms of a message.
 * The exit status is chosen separately, without the table: a code that gains a sentence still ends
 * as kExitFailure unless exitStatusForResult names it too.
 */
#include "common/messages.h"

#include <cstdio>

#include "common/refusal.h"
#include "movara/fourcc_text.h"
#include "movara/types.h"

namespace {

struct ResultText {
    int32_t code;
    const char* text;
};

// Searched from the top, so the first row with a matching code wins. The texts are fragments
// without a capital or a full stop, because callers put words before them and a code after them.
const ResultText kResultTexts[] = {
    {kMfDiskFull, "the disk is full"},
    {kMfIOErr, "an input or output error occurred"},
    {kMfBadName, "the file name is not valid"},
    {kMfFileNotOpen, "the file is not open"},
    {kMfEndOfFile, "the file ended too early"},
    {kMfPositionError, "a position lies outside the file"},
    {kMfFileNotFound, "the file was not found"},
    {kMfFileBusy, "the file is in use"},
    {kMfDuplicateFile, "the file already exists"},
    {kMfPermission, "permission was denied"},
    {kMfParamErr, "an argument was not valid"},
    {kMfBadReference, "the file reference is not valid"},
    {kMfMemFull, "there is not enough memory"},
    {kMfNilHandle, "a memory block was missing"},
    {kMfUserCanceled, "the export was cancelled"},
    {kMfResNotFound, "a resource of the plug-in was not found"},
    {kMfResFileNotOpen, "the plug-in's resources could not be opened"},
    {kMfInvalidMovie, "the movie is not an exportable VR movie, or a track its kind requires is missing"},
    {kMfInvalidTrack,
     "a track has no media or its sample times do not advance, or an object movie carries a sound track"},
    {kMfInvalidMedia, "a track's media is not valid"},
    {kMfInvalidDataRef, "a data reference of the movie cannot be resolved"},
    {kMfBadDataFile, "the movie file is damaged or not a movie file"},
    {kMfSampleNotFound, "a sample of the movie was not found"},
    {kMfInvalidTime, "a time of the movie is not valid"},
    {kMfInvalidDuration, "a duration of the movie is not valid"},
    {kMfNoDataHandler, "the movie's media data cannot be reached"},
    {kMfNoImporter, "no image importer can read the preview image"},
    {kMfEntryPointNotFound, "the plug-in could not find the framework"},
    {kMfFrameworkPartMissing, "a part of the framework is missing or does not load"},
    {kMfFileTooLarge,
     "the output would grow past the size allowed (a movie file's 32-bit offsets, or a limit of the system)"},
    {kMfLimitExceeded, "the movie is larger than pxflatten reads (see the limits in the README)"},
    {-120, "a folder of the file is not known"},
    {-2026, "a user-data item the movie needs is missing"},
    {kMfCodecUnimplemented, "the codec cannot do this"},
    {kMfNoCodec, "the image compressor is not available"},
    {kMfCodecBadData, "the image data are damaged"},
    {kMfCodecDataTooLarge, "the compressed image is too large"},
    {kMfImageTooLarge, "the image is too large"},
    {kMfInvalidAtom, "an atom of a settings or VR record is not valid"},
    {kMfInvalidAtomContainer, "an atom container is not valid"},
    {kMfAtomNotFound, "an atom the movie needs is missing"},
    {int32_t(0x80008002), "the plug-in does not implement this request"},
    {kMfBadComponentInstance, "the plug-in instance is not valid"},
    {kMfBadComponentSelector, "the plug-in does not implement this request"},
    {kMfDispatcherVersionMismatch, "the plug-in was built for another version of the framework"},
};

}  // namespace

namespace pxhost {

// Zero is answered before the search and has no row. A code without a row gets a general sentence,
// so the result is never empty.
std::string describeResult(int32_t code) {
    if (code == 0) return "no error";
    for (const ResultText& entry : kResultTexts)
        if (entry.code == code) return entry.text;
    return "the export failed";
}

std::string describeResultWithCode(int32_t code) {
    char number[32];
    // As a signed number this code would print as -2147450878, so it is written in its hexadecimal
    // form instead. Other codes are printed in decimal, and 32 characters are ample for any 32-bit
    // value.
    if (code == int32_t(0x80008002))
        std::snprintf(number, sizeof number, "0x80008002");
    else
        std::snprintf(number, sizeof number, "%d", int(code));
    return describeResult(code) + " (" + number + ")";
}

// Only these two movie errors count as a refusal, meaning the movie itself cannot be exported.
// Everything else that is neither success nor a cancel, including codes the table does not know,
// is a plain failure.
int exitStatusForResult(int32_t code) {
    if (code == 0) return kExitOk;
    if (code == kMfUserCanceled) return kExitCancelled;
    if (code == kMfInvalidMovie || code == kMfInvalidTrack) return kExitRefused;
    return kExitFailure;
}

// The leading colons pick the two-argument function outside pxhost, which does the formatting.
std::string fourCCText(uint32_t code) { return ::fourCCText(code, FourCCUnprintable::hex); }

}  // namespace pxhost
