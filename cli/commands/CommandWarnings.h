#pragma once

// The answer of a command that otherwise prints {"success":true} and may
// have lost content on the way.

#include <string>
#include <utility>
#include <vector>

#include "cli/run/Program.h"
#include "cli/shapes/WarningsShapes.h"

namespace Vorn::Pagewright::Cli {

// {"success":true} without warnings, else
// {"success":true,"data":{"warnings":[...]}}.
inline int OkWithWarnings(std::vector<std::u16string> warnings) {
    if (warnings.empty()) return Program::Ok();
    return Program::Ok(WarningsResult{std::move(warnings)});
}

}  // namespace Vorn::Pagewright::Cli
