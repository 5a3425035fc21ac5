// The selector handlers of the component. Each receives the instance's
// FlattenerGlobals first and returns a 32-bit result; the selectors, the
// parameters and what each call hands over are declared in
// panovex/component_calls.def.
#pragma once

#include <cstdint>

#include "component/globals.h"
#include "movara/types.h"

int32_t componentOpen(FlattenerGlobals* storage, MfComponentInstance instance);
int32_t componentClose(FlattenerGlobals* storage, MfComponentInstance instance);
int32_t componentCanDo(FlattenerGlobals* storage, int16_t selector);
int32_t componentVersion(FlattenerGlobals* storage);
int32_t exportToFile(FlattenerGlobals* storage, const FileSpec* destination, MfMovie movie, MfTrack onlyTrack,
                     int32_t startTime, int32_t duration);
int32_t setProgressProc(FlattenerGlobals* storage, ProgressProc proc, int32_t refCon);
int32_t runSettingsDialog(FlattenerGlobals* storage, MfMovie movie, MfTrack onlyTrack, int32_t startTime,
                          int32_t duration, uint8_t* canceled);
int32_t doNothingWithSixValues(FlattenerGlobals* storage, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
// validateMovie and checkMovieExport are declared in component/validation.h.
int32_t getSettingsAsContainer(FlattenerGlobals* storage, MfAtomContainer* container);
int32_t setSettingsFromContainer(FlattenerGlobals* storage, MfAtomContainer container);
int32_t getFileNameExtension(FlattenerGlobals* storage, MfFourCC* extension);
int32_t getSourceMediaType(FlattenerGlobals* storage, MfFourCC* mediaType);
