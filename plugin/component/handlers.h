// The selector handlers of the component. Each receives the instance's
// InstanceState first and returns a 32-bit result; the selectors, the
// parameters and what each call hands over are declared in
// panovex/component_calls.def.
#pragma once

#include <cstdint>

#include "component/instance_state.h"
#include "movara/types.h"

int32_t componentOpen(InstanceState* storage, MfComponentInstance instance);
int32_t componentClose(InstanceState* storage, MfComponentInstance instance);
int32_t componentCanDo(InstanceState* storage, int16_t selector);
int32_t componentVersion(InstanceState* storage);
int32_t exportToFile(InstanceState* storage, const FileSpec* destination, MfMovie movie, MfTrack onlyTrack,
                     int32_t startTime, int32_t duration);
int32_t setProgressProc(InstanceState* storage, ProgressProc proc, int32_t refCon);
int32_t runSettingsDialog(InstanceState* storage, MfMovie movie, MfTrack onlyTrack, int32_t startTime, int32_t duration,
                          uint8_t* canceled);
int32_t ignoreSixValues(InstanceState* storage, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
// validateMovie and checkMovieExport are declared in component/validation.h.
int32_t getSettingsAsContainer(InstanceState* storage, MfAtomContainer* container);
int32_t setSettingsFromContainer(InstanceState* storage, MfAtomContainer container);
int32_t getFileNameExtension(InstanceState* storage, MfFourCC* extension);
int32_t getSourceMediaType(InstanceState* storage, MfFourCC* mediaType);
