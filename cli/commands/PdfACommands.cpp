/*
 * Passes the paths and the PDF/A level to PdfAConverter, either to check one file or to convert it
 * into another, and hands the outcome to Program::Ok. Options are read before the converter runs.
 */
#include "cli/commands/PdfACommands.h"

#include <string>

#include "cli/run/CommandArgs.h"
#include "cli/run/Program.h"
#include "cli/shapes/PdfAShapes.h"
#include "operations/pdfa/PdfAConverter.h"

namespace Vorn::Pagewright::Cli {

int CmdPdfAValidate(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    PdfALevel level = args.Level(u"level");
    return Program::Ok(PdfAConverter::Validate(input, level));
}

int CmdPdfAConvert(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::string output = args.RequirePath(u"output");
    PdfALevel level = args.Level(u"level");
    return Program::Ok(PdfAConverter::Convert(input, output, level));
}

}  // namespace Vorn::Pagewright::Cli
