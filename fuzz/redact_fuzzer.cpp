// Redaction as a whole command on arbitrary bytes: literal and regular
// expression terms (with replacement text, across pages and on one page) and
// an area, together.
#include <cstddef>
#include <cstdint>

#include "FuzzCommand.h"

namespace {

const char16_t kRedactions[] =
    u"[{\"Text\":\"e\",\"ReplaceWith\":\"XX\"},"
    u"{\"Text\":\"[A-Z][a-z]+\",\"IsRegex\":true,\"CaseSensitive\":false},"
    u"{\"Text\":\"Hello\",\"PageNumber\":1,\"DrawBox\":false},"
    u"{\"Area\":{\"X\":50,\"Y\":50,\"Width\":300,\"Height\":200}}]";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& ws = FuzzCommand::Workspace::Get();
    ws.Write("in.pdf", data, size);
    FuzzCommand::Run(
        {u"redact", u"--input", ws.Arg("in.pdf"), u"--output", ws.Arg("out.pdf"), u"--redactions", kRedactions});
    ws.Clear();
    return 0;
}
