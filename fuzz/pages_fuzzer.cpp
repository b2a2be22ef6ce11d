// Page copy, merge and split as whole commands on arbitrary bytes: the file
// merged with itself, pages extracted (first, last, a repeat and one out of
// range), and the file split into one file per page.
#include <cstddef>
#include <cstdint>

#include "FuzzCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& ws = FuzzCommand::Workspace::Get();
    ws.Write("in.pdf", data, size);
    const std::u16string in = ws.Arg("in.pdf");
    FuzzCommand::Run({u"merge", u"--inputs", in, in, u"--output", ws.Arg("merged.pdf")});
    FuzzCommand::Run({u"extract-pages", u"--input", in, u"--output", ws.Arg("some.pdf"), u"--pages", u"1,-1,1,2"});
    FuzzCommand::Run({u"extract-pages", u"--input", in, u"--output", ws.Arg("far.pdf"), u"--pages", u"3,100000"});
    FuzzCommand::Run({u"split", u"--input", in, u"--output-dir", ws.Arg("pages")});
    ws.Clear();
    return 0;
}
