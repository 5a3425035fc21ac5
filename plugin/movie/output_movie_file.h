// The output file of a flattening and the room reserved for its movie resource.
#pragma once

#include <cstdint>

class MovieObject;

// Byte size of the movie resource of movieObject's movie.
int32_t movieResourceSize(MovieObject& movieObject);
// The first reserve tried: the source's movie resource size plus half of it.
// Throws kMfFileTooLarge when that passes the 32-bit range.
int32_t reserveSizeForMovie(MovieObject& movieObject);
// The next reserve after one that was too small: R + R / 2, or kMfFileTooLarge.
int32_t grownReserve(int32_t reserve);
// Creates (replacing) destination's file, opens it for reading and writing,
// and sets its end of file and position to reserve. *created (when given)
// turns true as soon as the file exists, so that a failure can remove it.
void createOutputMovieFile(int32_t reserve, MovieObject& destination, bool* created = nullptr);
