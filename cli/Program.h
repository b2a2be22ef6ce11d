#pragma once

#include <string>
#include <vector>

namespace Vorn::Pagewright::Cli {

class Program {
public:
    // The process entry: converts argv (UTF-8) and runs Main.
    static int RunFromMain(int argc, char** argv);
    // The tool's main function over the argument list without the program name.
    static int Main(const std::vector<std::u16string>& args);
};

}  // namespace Vorn::Pagewright::Cli
