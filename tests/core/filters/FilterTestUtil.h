#pragma once

// Helpers of the filter tests: the shared byte helpers.

#include "support/ByteText.h"
