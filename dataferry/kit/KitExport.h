#pragma once

// The functions each kit module offers to the bridge, found by name.
#define QV_KIT_EXPORT extern "C" __attribute__((visibility("default")))

// A module built for the tests of the bridge may answer an older version.
#ifndef QV_KIT_MODULE_VERSION
#define QV_KIT_MODULE_VERSION 10
#endif
