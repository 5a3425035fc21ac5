/* The version of the framework's operations list (their selectors and
 * signatures, the .def files of movara/ops). It is raised whenever an operation's selector
 * or signature changes. A plug-in module records the version it was built
 * against in its resource map ('dspv' 128, see movara/resource_map.h), and the
 * framework refuses to register a module built against another version, since
 * its calls would reach the wrong operations or pass the wrong arguments. */
#pragma once

#define MF_DISPATCHER_VERSION 1u
