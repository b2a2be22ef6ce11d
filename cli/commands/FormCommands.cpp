/*
 * Lists the fields of a form, or fills them from a JSON object. Filling works through the output
 * file: FillFields produces it, and with --flatten it is read back, flattened in memory and
 * written again under the same path.
 */
#include "cli/commands/FormCommands.h"

#include <optional>
#include <string>
#include <vector>

#include "cli/run/CommandArgs.h"
#include "cli/run/Program.h"
#include "cli/shapes/FormFillShapes.h"
#include "cli/shapes/FormShapes.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Text.h"
#include "features/forms/PdfFormFiller.h"

namespace Vorn::Pagewright::Cli {

int CmdListFields(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    const bool split = args.Flag(u"split-duplicate-widgets");
    const std::vector<PdfFormField> fields = PdfFormFiller::GetFields(input, split);
    return Program::Ok(fields);
}

int CmdFillForm(const CommandArgs& args) {
    const std::string input = args.RequirePath(u"input");
    const std::string output = args.RequirePath(u"output");
    // A JSON null comes back as no value; the empty set stands in for it, so the filler gets a
    // pointer to real values either way.
    const PdfFormFieldValues values = args.RequireJson<PdfFormFieldValues>(u"fields").value_or(PdfFormFieldValues{});
    const bool flatten = args.Flag(u"flatten");
    const bool split = args.Flag(u"split-duplicate-widgets");
    const std::optional<std::u16string> align = args.Get(u"align");

    std::optional<PdfFormFillOptions> options;
    // Options are built only when --align or --split-duplicate-widgets asks for them; otherwise
    // the filler gets a null pointer. With the split flag alone, Alignment keeps the value it has
    // by default.
    if (align || split) {
        options.emplace();
        if (align) {
            PdfFormFieldAlignment alignment{};
            // Any 32-bit number is taken; the filler treats one no member has
            // as Auto.
            if (!CommandArgs::TryParseEnum(*align, alignment))
                throw ArgumentException(u"Invalid --align value '" + *align +
                                        u"' (expected Auto, Left, Center, or Right).");
            options->Alignment = alignment;
        }
        options->SplitDuplicateWidgets = split;
    }
    PdfFormFillResult result = PdfFormFiller::FillFields(input, output, &values, options ? &*options : nullptr);
    if (flatten) {
        // A fill that changed nothing left a repaired input as it was: the
        // flattening writes it whole.
        const Bytes filled = FileIO::ReadAllBytes(output);
        // The flattening gets the warnings list of the fill result, so whatever it adds there is
        // printed with the answer. The read above must stay after FillFields.
        FileIO::WriteAllBytes(output, PdfFormFiller::FlattenForm(&filled, &result.Warnings));
    }
    return Program::Ok(result);
}

}  // namespace Vorn::Pagewright::Cli
