/*
 * Answers find-replace by choosing between two overloads of PdfFindReplacer::ReplaceText, one for
 * a list of pairs and one for a single search text with its replacement; the same options go to
 * either.
 */
#include "cli/commands/FindReplaceCommand.h"

#include <optional>

#include "cli/run/CommandArgs.h"
#include "cli/run/Program.h"
#include "cli/shapes/FindReplaceShapes.h"
#include "text/driver/PdfFindReplacer.h"

namespace Vorn::Pagewright::Cli {

int CmdFindReplace(const CommandArgs& args) {
    const std::string input = args.RequirePath(u"input");
    const std::string output = args.RequirePath(u"output");
    // Options first, so that an options error is reported before anything
    // about pairs or search texts.
    const std::optional<PdfFindReplaceOptions> options = args.Json<PdfFindReplaceOptions>(u"options");

    // Pairs win: once --pairs is present, --search and --replace are neither read nor required,
    // and giving them as well raises no error.
    if (const std::optional<std::u16string> pairsText = args.Get(u"pairs")) {
        const std::vector<FindReplacePair> pairs = ReadFindReplacePairs(*pairsText);
        return Program::Ok(PdfFindReplacer::ReplaceText(input, output, pairs, options));
    }
    const std::u16string search = args.Require(u"search");
    const std::u16string replace = args.Require(u"replace");
    return Program::Ok(PdfFindReplacer::ReplaceText(input, output, search, replace, options));
}

}  // namespace Vorn::Pagewright::Cli
