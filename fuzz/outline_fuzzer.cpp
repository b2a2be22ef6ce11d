// The document outline on arbitrary bytes: the bookmark list and splits by
// bookmarks (all levels with numbered names, and the top level only).
#include <cstddef>
#include <cstdint>

#include "FuzzCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& ws = FuzzCommand::Workspace::Get();
    ws.Write("in.pdf", data, size);
    const std::u16string in = ws.Arg("in.pdf");
    FuzzCommand::Run({u"bookmarks", u"--input", in});
    FuzzCommand::Run({u"split", u"--input", in, u"--output-dir", ws.Arg("all"), u"--by-bookmarks", u"--max-depth",
                      u"100", u"--number-names", u"--prefix", u"p-"});
    FuzzCommand::Run({u"split", u"--input", in, u"--output-dir", ws.Arg("top"), u"--by-bookmarks", u"--max-depth",
                      u"1"});
    ws.Clear();
    return 0;
}
