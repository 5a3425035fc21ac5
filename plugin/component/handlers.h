// The selector handlers of the component. Each receives the instance's
// FlattenerGlobals first and returns a 32-bit result.
#pragma once

#include <cstdint>

#include "component/globals.h"
#include "movara/types.h"

int32_t componentOpen(FlattenerGlobals* storage, MfComponentInstance instance);              // -1
int32_t componentClose(FlattenerGlobals* storage, MfComponentInstance instance);             // -2
int32_t componentCanDo(FlattenerGlobals* storage, int16_t selector);                         // -3
int32_t componentVersion(FlattenerGlobals* storage);                                         // -4
int32_t exportToFile(FlattenerGlobals* storage, const FileSpec* destination, MfMovie movie,  // 0x81
                     MfTrack onlyTrack, int32_t startTime, int32_t duration);
int32_t setProgressProc(FlattenerGlobals* storage, ProgressProc proc, int32_t refCon);  // 0x84
int32_t runSettingsDialog(FlattenerGlobals* storage, MfMovie movie, MfTrack onlyTrack,  // 0x86
                          int32_t startTime, int32_t duration, uint8_t* canceled);
int32_t doNothingWithSixValues(FlattenerGlobals* storage, int32_t, int32_t, int32_t, int32_t,  // 0x88
                               int32_t, int32_t);
// validateMovie (0x8B) is declared in component/validation.h.
int32_t getSettingsAsContainer(FlattenerGlobals* storage, MfAtomContainer* container);   // 0x8C
int32_t setSettingsFromContainer(FlattenerGlobals* storage, MfAtomContainer container);  // 0x8D
int32_t getFileNameExtension(FlattenerGlobals* storage, MfFourCC* extension);            // 0x8E
int32_t getSourceMediaType(FlattenerGlobals* storage, MfFourCC* mediaType);              // 0x90
