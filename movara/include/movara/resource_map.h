/* How a plug-in hands its resources to the framework: as data.
 *
 * A plug-in module exports one symbol named MovaraResourceMap of type
 * MfResourceMap (C linkage, default visibility). The framework reads it right
 * after loading the module and copies what it needs; the data must stay
 * unchanged while the module is loaded.
 *
 * Resource byte formats (every number big-endian):
 *
 *   'thng'  registration record, 58 + 12 x n bytes:
 *             u32 type, u32 subtype, u32 manufacturer, u32 flags, u32 flags mask,
 *             u32 code resource type, i16 code resource id,
 *             u32 name resource type, i16 name resource id,        ('strn' 128)
 *             u32 info resource type, i16 info resource id,        ('stri' 128)
 *             u32 icon resource type, i16 icon resource id,
 *             u32 component version, u32 registration flags, i16 icon family,
 *             u32 n (platform entries, at least 1), then per entry:
 *             u32 component flags, u32 entry resource type, i16 entry resource id,
 *             i16 platform type (4: a module of this framework's platform).
 *           Registration flag bit 0 keeps only the newest version of one
 *           type/subtype/manufacturer.
 *   'strn', 'stri'  a length-prefixed string: one length byte, then the text.
 *   'dlle'  the name of the exported entry point, plain text (a trailing NUL is allowed).
 *   'vers'  the module's version as plain text, such as "1.0b1".
 *   'dspv'  u32 the version of the operations list the module was built
 *           against (MF_DISPATCHER_VERSION of movara/dispatcher_version.h).
 *   'STR#'  u16 count, then count length-prefixed strings.
 *   Other types ('DLOG', 'DITL', ...) are kept as they stand for whoever reads them.
 *
 * A map is refused when its magic is wrong, it has more than 4096 entries or
 * entries is null, an entry has a null data pointer with a nonzero size or is
 * larger than 16 MiB, a (type, id) pair repeats, 'thng' 128 is missing or
 * malformed, a resource it names is missing or malformed, the entry point
 * is not exported under the name in its 'dlle' resource, or 'dspv' 128 is
 * missing or names another version than the framework's.
 */
#pragma once

#include <stdint.h>

#include "movara/dispatcher_version.h"
#include "movara/types.h"

#define MF_RESOURCE_MAP_MAGIC 0x4D56524Du /* 'MVRM' */
#define MF_RESOURCE_MAP_SYMBOL "MovaraResourceMap"

struct MfResourceEntry {
    MfFourCC type;
    int16_t id;
    uint32_t size; /* bytes at data */
    const uint8_t* data;
};

struct MfResourceMap {
    uint32_t magic; /* MF_RESOURCE_MAP_MAGIC */
    uint32_t count; /* entries at entries */
    const MfResourceEntry* entries;
};
