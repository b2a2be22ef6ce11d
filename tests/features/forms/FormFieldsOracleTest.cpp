// The field reader against qpdf's view of the same forms (qpdf --json
// --json-key=acroform, one entry per widget annotation on a page). qpdf
// inherits /V and /Ff and resolves them, and lists only plain strings of
// /Opt, so those are compared where the two rules agree.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfStr.h"
#include "core/support/Text.h"
#include "features/forms/DuplicateWidgetDetector.h"
#include "features/forms/FormFieldReader.h"
#include "features/forms/FormTestPages.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

struct QpdfField {
    std::string fullName;
    std::string fieldType;
    std::string value;  // "u:text", "/Name", "-" for null, "[...]" for an array
    int64_t flags = 0;
    std::vector<std::string> choices;
    int32_t annotation = 0;
};

// Flattens qpdf's JSON with Python's own parser: one tab-separated line per
// entry, the choices joined by U+001F.
constexpr const char* kFlatten =
    "import json,sys\n"
    "for f in json.load(sys.stdin)['acroform']['fields']:\n"
    "    v = f['value']\n"
    "    v = '-' if v is None else ('[' + ','.join(map(str, v)) + ']' if isinstance(v, list) else str(v))\n"
    "    print('\\t'.join([f['fullname'], f['fieldtype'], v, str(f['fieldflags']),\n"
    "        '\\x1f'.join(f['choices']), f['annotation']['object'].split()[0]]))\n";

std::vector<std::string> SplitOn(const std::string& line, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!line.empty() && line.back() == separator) parts.emplace_back();
    return parts;
}

std::vector<QpdfField> QpdfFields(const std::string& pdf) {
    CommandResult r = RunCommand("qpdf --json --json-key=acroform " + ShellQuote(pdf) +
                                 " | PYTHONIOENCODING=utf-8 /usr/bin/python3 -c " + ShellQuote(kFlatten));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<QpdfField> fields;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> p = SplitOn(line, '\t');
        if (p.size() != 6) {
            ADD_FAILURE() << "unexpected line: " << line;
            continue;
        }
        QpdfField f{p[0], p[1], p[2], std::stoll(p[3]), {}, std::stoi(p[5])};
        if (!p[4].empty()) f.choices = SplitOn(p[4], '\x1f');
        fields.push_back(std::move(f));
    }
    return fields;
}

std::string ToUtf8(const std::u16string& s) { return Text::Utf8Encode(s); }

// Whether `sub` appears in `all` in the same order.
bool IsSubsequence(const std::vector<std::string>& sub, const std::vector<std::string>& all) {
    size_t i = 0;
    for (const auto& item : all)
        if (i < sub.size() && item == sub[i]) ++i;
    return i == sub.size();
}

// The object numbers of a field's widgets: its own dictionary and its kids.
std::set<int32_t> WidgetNumbers(const FormFieldInfo& field) {
    std::set<int32_t> numbers{field.Reference.ObjectNumber};
    if (auto kids = As<PdfArray>(field.Dictionary->Get("Kids")))
        for (const auto& kid : kids->Items)
            if (auto r = As<PdfRef>(kid)) numbers.insert(r->ObjectNumber);
    return numbers;
}

}  // namespace

TEST(FormFieldsOracle, ReaderAgreesWithQpdf) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    for (const char* name : {"reportlab_form.pdf", "tree_form.pdf", "states_form.pdf", "two_page_form.pdf"}) {
        SCOPED_TRACE(name);
        const std::string path = SourcePath(std::string("tests/fixtures/forms/") + name);
        auto doc = OpenBytes(ReadFile(path));
        const std::vector<FormFieldInfo> ours = FormFieldReader::GetFields(*doc);
        const std::vector<QpdfField> theirs = QpdfFields(path);
        ASSERT_FALSE(theirs.empty());

        std::set<std::string> listedByQpdf;
        for (const QpdfField& q : theirs) {
            SCOPED_TRACE(q.fullName);
            listedByQpdf.insert(q.fullName);
            const FormFieldInfo* field = nullptr;
            for (const auto& f : ours)
                if (ToUtf8(f.Name) == q.fullName && WidgetNumbers(f).contains(q.annotation)) field = &f;
            ASSERT_NE(field, nullptr) << "no field of that name owns annotation " << q.annotation;
            EXPECT_EQ("/" + field->FieldType, q.fieldType);
            if (field->Value) {
                const bool isName = Is<PdfName>(field->Dictionary->Get("V"));
                EXPECT_EQ((isName ? "/" : "u:") + ToUtf8(*field->Value), q.value);
            }
            if (Is<PdfInt>(field->Dictionary->Get("Ff"))) {
                EXPECT_EQ(field->Flags, q.flags);
            }
            if (field->FieldType == "Ch") {
                std::vector<std::string> options;
                for (const auto& o : field->Options) options.push_back(ToUtf8(o));
                EXPECT_TRUE(IsSubsequence(q.choices, options));
            }
        }
        // Every field with a widget on a page is one qpdf lists.
        const auto onPages = DuplicateWidgetDetector::BuildWidgetPageMap(*doc);
        for (const auto& f : ours) {
            bool onPage = false;
            for (int32_t n : WidgetNumbers(f)) onPage = onPage || onPages.Contains(n);
            if (onPage) {
                EXPECT_TRUE(listedByQpdf.contains(ToUtf8(f.Name))) << ToUtf8(f.Name);
            }
        }
    }
}
