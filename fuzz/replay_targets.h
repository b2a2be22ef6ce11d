#pragma once

// The fuzz targets linked into the replay tool, by name; the table ends with
// a null row.

#include <cstddef>
#include <cstdint>

struct ReplayTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

extern const ReplayTarget kReplayTargets[];
