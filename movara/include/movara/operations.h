// The one list of framework operations.
//
// Each MF_OP(selector, name, signature, fallback) names a 32-bit selector, the
// operation's C++ signature and what the plug-in's side returns while the
// framework has not been found: MF_CODE operations return -2095, MF_ZERO
// operations return zero (null, 0, false) or nothing.
//
// The framework builds its dispatch table from this list; the plug-in's
// platform layer builds its mf_ functions from it. Include this file after
// defining MF_OP; it undefines MF_OP again.
#include "movara/ops/atoms.def"
#include "movara/ops/codecs.def"
#include "movara/ops/components.def"
#include "movara/ops/dialogs.def"
#include "movara/ops/files.def"
#include "movara/ops/imaging.def"
#include "movara/ops/importers.def"
#include "movara/ops/math.def"
#include "movara/ops/memory.def"
#include "movara/ops/movies.def"
#include "movara/ops/resources.def"
#undef MF_OP
