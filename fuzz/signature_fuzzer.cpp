// Signature verification as a whole command on arbitrary bytes: the first
// signature and every signature.
#include <cstddef>
#include <cstdint>

#include "FuzzCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& ws = FuzzCommand::Workspace::Get();
    ws.Write("in.pdf", data, size);
    const std::u16string in = ws.Arg("in.pdf");
    FuzzCommand::Run({u"verify", u"--input", in});
    FuzzCommand::Run({u"verify", u"--input", in, u"--all"});
    ws.Clear();
    return 0;
}
