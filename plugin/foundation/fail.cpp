#include "foundation/fail.h"

void fail(int16_t code) { throw int32_t(code); }
