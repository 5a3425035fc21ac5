/*
 * Builds each failure with movara::failure and throws it as an exception.
 */
#include "foundation/fail.h"

void fail(int16_t code) { throw movara::failure(code); }

void failBecause(int16_t code, int32_t reason, int32_t detail) { throw movara::failure(code, reason, detail); }
