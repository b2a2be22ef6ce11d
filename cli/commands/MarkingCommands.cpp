/*
 * Answers watermark and stamp, which read their options from JSON and leave the writing of the
 * output to the library. They differ when no options are given: watermark passes default-built
 * ones, stamp a null pointer.
 */
#include "cli/commands/MarkingCommands.h"

#include <optional>
#include <string>

#include "cli/run/CommandArgs.h"
#include "cli/run/Program.h"
#include "cli/shapes/MarkingShapes.h"
#include "core/support/FileIO.h"
#include "features/marking/PdfStamper.h"
#include "features/marking/PdfWatermarker.h"

namespace Vorn::Pagewright::Cli {

namespace {

// Exactly "underlay", ASCII letters in any case.
bool IsUnderlayMode(const std::u16string& mode) {
    static constexpr std::u16string_view kUnderlay = u"underlay";
    // Equal lengths keep the index into kUnderlay in range below; they also rule out text with
    // blanks around the word.
    if (mode.size() != kUnderlay.size()) return false;
    for (size_t i = 0; i < mode.size(); ++i) {
        char16_t c = mode[i];
        // Only the given text is folded, since the constant is lower case already: U is 0x55 -
        // 0x41 + 0x61 = 0x75, which is u.
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kUnderlay[i]) return false;
    }
    return true;
}

}  // namespace

int CmdWatermark(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::string output = args.RequirePath(u"output");
    std::u16string text = args.Require(u"text");
    std::optional<PdfWatermarkOptions> options = args.Json<PdfWatermarkOptions>(u"options");
    if (!options) options.emplace();
    return Program::Ok(PdfWatermarker::AddWatermark(input, output, text, &*options));
}

int CmdStamp(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::string output = args.RequirePath(u"output");
    std::string stampPath = args.RequirePath(u"stamp");
    std::u16string mode = args.Get(u"mode").value_or(u"overlay");
    std::optional<std::u16string> optionsText = args.Get(u"options");
    // The stamp file is read before the options are parsed, so an unreadable stamp is reported
    // ahead of malformed JSON.
    const Bytes stamp = FileIO::ReadAllBytes(stampPath);
    std::optional<PdfStampOptions> options = CommandArgs::ParseJson<PdfStampOptions>(optionsText);
    const PdfStampOptions* given = options ? &*options : nullptr;
    // Any other mode text, not just overlay, goes on to StampOverlay.
    if (IsUnderlayMode(mode)) return Program::Ok(PdfStamper::StampUnderlay(input, output, stamp, given));
    return Program::Ok(PdfStamper::StampOverlay(input, output, stamp, given));
}

}  // namespace Vorn::Pagewright::Cli
