// XMP and /Info editing as whole commands on arbitrary bytes: reading both,
// replacing each, and removing each and both.
#include <cstddef>
#include <cstdint>

#include "FuzzCommand.h"

namespace {

// Saves the input as in.pdf in the shared workspace and runs the metadata commands on it one after
// another. Each editing command reads in.pdf and names out.pdf as its output, so no edit builds on
// the one before. The workspace is cleared at the end, before the next input.
const char16_t kXmp[] =
    u"<?xpacket begin=\"\xFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
    u"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    u"xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T\u00E9</rdf:li>"
    u"</rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
const char16_t kInfo[] =
    u"{\"Title\":\"T\\u00e9\",\"Author\":\"A\",\"CreationDate\":\"2020-01-02T03:04:05Z\","
    u"\"Custom\":{\"Key\":\"v\",\"Gone\":null}}";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& ws = FuzzCommand::Workspace::Get();
    ws.Write("in.pdf", data, size);
    const std::u16string in = ws.Arg("in.pdf");
    const std::u16string out = ws.Arg("out.pdf");
    FuzzCommand::Run({u"get-metadata", u"--input", in});
    FuzzCommand::Run({u"set-xmp", u"--input", in, u"--output", out, u"--xmp", kXmp});
    FuzzCommand::Run({u"set-info", u"--input", in, u"--output", out, u"--info", kInfo});
    FuzzCommand::Run({u"remove-xmp", u"--input", in, u"--output", out});
    FuzzCommand::Run({u"remove-info", u"--input", in, u"--output", out});
    FuzzCommand::Run({u"remove-metadata", u"--input", in, u"--output", out});
    ws.Clear();
    return 0;
}
