#include "cli/Program.h"

#include "core/support/Text.h"

namespace Vorn::Pagewright::Cli {

int Program::RunFromMain(int argc, char** argv) {
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Text::Utf8Decode(argv[i]));
    return Main(args);
}

int Program::Main(const std::vector<std::u16string>& args) { return args.empty() ? 1 : 0; }

}  // namespace Vorn::Pagewright::Cli
