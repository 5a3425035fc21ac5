// The view server's answers on a connection: a status, a movie (whole or a
// range), a file of the viewer (gzip-compressed for a client that takes it).
// Every answer ends by its connection's deadline and carries the CORS header
// only for the one origin allowed.
#pragma once

#include <string>

#include "view/site.h"

namespace pxview {

// The site and the deadline of the answers this thread sends next.
void beginAnswers(const Site* site, double deadline);

void sendStatus(int fd, int code, const char* reason, const std::string& extraHeaders = "");
// Sends the file open as `file` (a regular file), whole or the range asked for.
void sendFile(int fd, int file, const char* type, const std::string& range, bool headOnly);
// A file of the viewer: below its folder, no link followed at the end, regular.
void sendViewerFile(int fd, const std::string& path, const std::string& range, bool gzip, bool headOnly);

// %XX escapes decoded; false for a malformed escape or a NUL.
bool percentDecode(const std::string& in, std::string& out);

}  // namespace pxview
