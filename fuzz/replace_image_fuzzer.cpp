// Image replacement as a whole command on arbitrary bytes: the bytes are the
// replacement image, put in place of the one image of a small fixed page,
// with the placements untouched and then drawn at the old image's scale per pixel.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCommand.h"

namespace {

// One page drawing a 2 x 2 RGB image, with an exact cross-reference table.
std::string PagePdf() {
    const char* objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Length 12 >>\nstream\n\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0\nendstream",
        "<< /Length 31 >>\nstream\nq 100 0 0 100 50 50 cm /Im1 Do Q\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::string xref = "xref\n0 6\n0000000000 65535 f \n";
    for (int i = 0; i < 5; ++i) {
        std::string offset = std::to_string(pdf.size());
        xref += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::string start = std::to_string(pdf.size());
    return pdf + xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + start + "\n%%EOF\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& ws = FuzzCommand::Workspace::Get();
    static const std::string page = PagePdf();
    ws.Write("in.pdf", reinterpret_cast<const uint8_t*>(page.data()), page.size());
    ws.Write("image", data, size);
    const std::u16string in = ws.Arg("in.pdf");
    const std::u16string image = ws.Arg("image");
    FuzzCommand::Run({u"replace-image", u"--input", in, u"--output", ws.Arg("out.pdf"), u"--image", image});
    FuzzCommand::Run({u"replace-image", u"--input", in, u"--output", ws.Arg("kept.pdf"), u"--image", image,
                      u"--options", u"{\"ScaleMode\":\"KeepReplacementSize\"}"});
    ws.Clear();
    return 0;
}
