// Internal view of the files area for other framework areas: which path a
// reference number or a FileSpec stands for.
#pragma once

#include <cstdint>
#include <string>

#include "movara/types.h"

namespace movara::files {
// The absolute path of the file open under refNum, or empty when none is.
std::string pathForRefNum(int16_t refNum);
// The path a FileSpec names. False (with *result, when given, holding -37 for
// a bad name or -120 for an unknown directory) when it names none.
bool pathForFileSpec(const FileSpec& spec, std::string* path, MfResult* result = nullptr);
// The descriptor behind refNum, or -1.
int descriptorForRefNum(int16_t refNum);
// The type and creator stored with a file; false when it has none.
bool fileTypeAndCreator(const std::string& path, MfFourCC* type, MfFourCC* creator);
// Keeps four bytes for the moment the file is closed: a movie resource written
// with a placeholder type only becomes a 'moov' once the whole file is there.
// A second call for the same file replaces the first.
void writeFourCCAtClose(int16_t refNum, uint32_t offset, MfFourCC value);
// -37 unless name is a usable file name component (1-255 bytes, no '/' or NUL, not "." or "..").
MfResult checkName(const uint8_t* name);
}  // namespace movara::files

// The same names, as the callers of the framework's other areas use them.
namespace movara {
inline std::string pathForRefNum(int16_t refNum) { return files::pathForRefNum(refNum); }
inline bool pathForFileSpec(const FileSpec& spec, std::string* path) { return files::pathForFileSpec(spec, path); }
}  // namespace movara
