#pragma once

// One in-process run of Program::Main with its output captured.

#include <string>
#include <vector>

#include "cli/run/Console.h"
#include "cli/run/Program.h"

namespace Vorn::Pagewright::Testing {

struct MainRun {
    int code;
    std::string out, err;
};

inline MainRun RunMain(const std::vector<std::u16string>& args) {
    Cli::Console::Capture capture;
    const int code = Cli::Program::Main(args);
    return {code, capture.out, capture.err};
}

}  // namespace Vorn::Pagewright::Testing
