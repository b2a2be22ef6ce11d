#include "cli/commands/ImageCommands.h"

#include <optional>
#include <string>

#include "cli/run/CommandArgs.h"
#include "cli/run/Program.h"
#include "cli/shapes/ImageShapes.h"
#include "core/support/FileIO.h"
#include "core/support/Numbers.h"
#include "operations/images/PdfImageEditor.h"

namespace Vorn::Pagewright::Cli {

namespace {

bool EqualsIgnoreAsciiCase(const std::u16string& text, std::u16string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// JPEG data as stored, JPEG 2000 data as stored, a converted bitmap, and
// anything else (samples or stored bytes) under a neutral extension.
const char* ImageFileExtension(const PdfImageInfo& image) {
    if (EqualsIgnoreAsciiCase(image.Format, u"jpeg")) return ".jpg";
    if (EqualsIgnoreAsciiCase(image.Format, u"jpeg2000")) return ".jp2";
    return image.DataIsBitmap ? ".bmp" : ".bin";
}

}  // namespace

int CmdFindImages(const CommandArgs& args) {
    const std::string input = args.RequirePath(u"input");
    const std::optional<std::string> folder = args.GetPath(u"output-dir");
    if (!folder) return Program::Ok(PdfImageEditor::FindImages(input, nullptr));
    // Each image is written as it is found and its data freed; the folder is
    // made once the document has opened, even when it shows no image.
    bool folderMade = false;
    auto makeFolder = [&] {
        if (!folderMade) FileIO::CreateDirectory(*folder);
        folderMade = true;
    };
    PdfImageFinderResult result = PdfImageEditor::FindImages(input, [&](PdfImageInfo& image) {
        makeFolder();
        if (!image.Data.empty()) {
            const std::string name = "image_" + Numbers::FormatInt(image.Index) + ImageFileExtension(image);
            // A name of ours in a folder that others may write: a link
            // planted under it is replaced, not followed.
            FileIO::WriteNewFile(FileIO::CombinePath(*folder, name), image.Data);
        }
        Bytes().swap(image.Data);
    });
    makeFolder();
    return Program::Ok(result);
}

int CmdReplaceImage(const CommandArgs& args) {
    const std::string input = args.RequirePath(u"input");
    const std::string output = args.RequirePath(u"output");
    const std::string imagePath = args.RequirePath(u"image");
    const std::optional<std::u16string> optionsText = args.Get(u"options");
    // Mapped when large: a PNG's data is read from the file as it is decoded.
    const InputBytes image = FileIO::ReadInput(imagePath);
    image.PreferRanges();
    const std::optional<PdfImageReplaceOptions> options = CommandArgs::ParseJson<PdfImageReplaceOptions>(optionsText);
    return Program::Ok(
        PdfImageEditor::ReplaceImagesWith(input, output, image.Span(), options ? &*options : nullptr));
}

}  // namespace Vorn::Pagewright::Cli
