#pragma once

// Whether the fontTools Python package is there for the font oracles.

#include "support/TestSupport.h"

namespace Vorn::Pagewright::Testing {

inline bool HaveFontTools() {
    return HaveTool("/usr/bin/python3") &&
           RunCommand("/usr/bin/python3 -c 'import fontTools.ttLib'").exitCode == 0;
}

}  // namespace Vorn::Pagewright::Testing
