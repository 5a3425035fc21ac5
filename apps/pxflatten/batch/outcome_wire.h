// A movie's outcome as a worker process sends it to the batch over a pipe.
#pragma once

#include <cstddef>

#include "flatten/flatten_movie.h"

namespace pxhost {

// Writes the outcome to fd; a reader that has gone is left alone.
void sendOutcome(int fd, const MovieOutcome& o);

// One outcome of the worker's stream of them; false when the worker sent none.
bool receiveOutcome(int fd, MovieOutcome& o);

// Reads exactly n bytes; false at the end of the stream or on an error.
bool readExact(int fd, void* into, size_t n);

}  // namespace pxhost
