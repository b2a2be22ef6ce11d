#include "cli/commands/FindReplaceCommand.h"

#include <optional>

#include "cli/Program.h"
#include "cli/shapes/FindReplaceShapes.h"
#include "core/support/Text.h"
#include "text/driver/PdfFindReplacer.h"

namespace Vorn::Pagewright::Cli {

int CmdFindReplace(const std::vector<std::u16string>& args) {
    const std::string input = Text::Utf8Encode(Program::RequireArg(args, u"input"));
    const std::string output = Text::Utf8Encode(Program::RequireArg(args, u"output"));
    const std::optional<std::u16string> optionsText = Program::GetArg(args, u"options");
    const std::optional<std::u16string> pairsText = Program::GetArg(args, u"pairs");
    // Options first, so that an options error is reported before anything
    // about pairs or search texts.
    const std::optional<PdfFindReplaceOptions> options = Program::ParseJson<PdfFindReplaceOptions>(optionsText);

    if (pairsText) {
        const std::vector<FindReplacePair> pairs = ReadFindReplacePairs(*pairsText);
        return Program::Ok(PdfFindReplacer::ReplaceText(input, output, pairs, options));
    }
    const std::u16string search = Program::RequireArg(args, u"search");
    const std::u16string replace = Program::RequireArg(args, u"replace");
    return Program::Ok(PdfFindReplacer::ReplaceText(input, output, search, replace, options));
}

}  // namespace Vorn::Pagewright::Cli
