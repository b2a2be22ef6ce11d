/*
 * Feeds short PDF content streams through the content walker, or straight into a content state,
 * and checks what comes out. Most walker tests have a visitor write what it is told into one
 * string, so order, nesting depth and matrices are compared in a single equality. Streams are
 * plain text that the helpers parse, while resources are either built in memory and walked without
 * a document, or read from a small PDF put together by the builder. The tests with a real document
 * also check how much the walk reads: fonts read per walker, and image objects left out of the
 * document's cache. Forms that hold themselves go into a shared static list, which the test
 * drawing them has to empty.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "content/fonts/FontCache.h"
#include "content/interpret/ContentWalker.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "support/PdfBuilder.h"
#include "support/ObjectBuilders.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

using Vorn::Pagewright::Testing::Objects::Name;

// Copies the characters byte for byte, so an escape such as \xff in a test string reaches the
// parser as that raw byte.
ContentOperatorList ParseContent(const std::string& content) {
    return ContentStreamParser::Parse(Bytes(content.begin(), content.end()));
}

// The expected logs are literals, so they depend on whole numbers coming out without a fraction: 2
// gives "2" and 8.75 gives "8.75".
std::string Num(double v) { return Numbers::FormatRoundTrip(v); }

// Logs every report: "text@depth ctm(a,e,f) tm(e,f)" for shown text,
// "img:name ctm(a,e,f)" for images, "form:name" (with "!" when it cannot be
// entered) for forms; other operators are not logged. Shown text advances by
// the fonts' measure when asked.
class Recorder : public ContentVisitor {
public:
    // With this and Defer both off, OnShowText returns nullopt and the next text starts where the
    // last one did.
    bool Advance = false;
    // The answer OnForm gives the walker; false keeps a form's content from being walked.
    bool EnterForms = true;
    std::string Log;

    // Advance by a measure taken only when the text matrix is next needed.
    bool Defer = false;

    // The entry is written before any advance is given, so tm is where the text starts. With
    // Advance on, (AA) in font W at size 10 logs tm(0,0) and returns 10, and that shows up as the
    // tm of the next text.
    std::optional<double> OnShowText(const Engine::ShownText& shown) override {
        const Matrix& ctm = shown.State.Graphics().Ctm;
        const Matrix& tm = shown.State.TextMatrix();
        std::string text;
        // Narrowing each UTF-16 unit to a char loses nothing here, as the tests show ASCII text.
        for (char16_t c : shown.Text()) text += static_cast<char>(c);
        Add(text + "@" + Num(shown.Depth) + " ctm(" + Num(ctm.A) + "," + Num(ctm.E) + "," + Num(ctm.F) + ") tm(" + Num(tm.E) +
            "," + Num(tm.F) + ")");
        // Defer is asked first and so wins over Advance. The walker gets the movement through
        // deferred_, hence nullopt as the direct answer.
        if (Defer) {
            shown.AdvanceLater(deferred_);
            return std::nullopt;
        }
        if (!Advance) return std::nullopt;
        return shown.MeasuredAdvance();
    }
    void OnImage(const ImageDraw& image) override {
        const Matrix& ctm = image.State.Graphics().Ctm;
        Add("img:" + image.Name + " ctm(" + Num(ctm.A) + "," + Num(ctm.E) + "," + Num(ctm.F) + ")");
    }
    // The form is logged before the answer is given, so a declined form still leaves its "form:Fm"
    // entry. The "!" marks a form the walker refuses by itself, through the cycle check or the
    // depth limit, whatever is returned here.
    bool OnForm(const FormDraw& form) override {
        Add("form:" + form.Name + (form.Enterable ? "" : "!"));
        return EnterForms;
    }

private:
    void Add(const std::string& entry) { Log += (Log.empty() ? "" : " | ") + entry; }

    // One for every show: the walker takes it before it is armed anew.
    DeferredAdvance deferred_;
};

// Builds a form XObject in memory with its content stored unfiltered. An empty matrix leaves
// /Matrix out altogether, and /Resources is left for the caller to set.
std::shared_ptr<PdfStream> Form(const std::string& content, const std::string& matrix = "") {
    auto dict = MakeObj<PdfDict>();
    dict->Set("Subtype", Name("Form"));
    if (!matrix.empty()) {
        auto array = MakeObj<PdfArray>();
        // The parser hands out operands only as part of an operator, so a dummy "x" is appended:
        // "1 0 0 1 5 5 x" becomes one operator whose six operands are then the array's elements.
        const ContentOperatorList parsed = ParseContent(matrix + " x");
        for (const auto& operand : parsed[0]->Operands) array->Add(operand);
        dict->Set("Matrix", array);
    }
    return std::make_shared<PdfStream>(dict, Bytes(content.begin(), content.end()));
}

// A single data byte and no /Width or /Height are enough, since Recorder logs just the image's
// name and the CTM.
std::shared_ptr<PdfStream> Image() {
    auto dict = MakeObj<PdfDict>();
    dict->Set("Subtype", Name("Image"));
    return std::make_shared<PdfStream>(dict, Bytes{0xff});
}

// A resources dictionary with the given XObjects.
std::shared_ptr<PdfDict> XObjectResources(std::initializer_list<std::pair<std::string, PdfObjPtr>> xobjects) {
    auto names = MakeObj<PdfDict>();
    for (const auto& [key, value] : xobjects) names->Set(key, value);
    auto resources = MakeObj<PdfDict>();
    resources->Set("XObject", names);
    return resources;
}

// Forms whose resources hold themselves; the test breaks these ownership
// cycles when it ends.
std::vector<std::shared_ptr<PdfStream>>& CyclicForms() {
    // Static, because SelfDrawingForm returns nothing but the resources; the test reaches the
    // forms through this list to cut their cycles.
    static std::vector<std::shared_ptr<PdfStream>> forms;
    return forms;
}

// Form "A" draws itself.
std::shared_ptr<PdfDict> SelfDrawingForm() {
    auto form = Form("(a) Tj /A Do");
    // The form now owns its resources, which own the form again, so the reference count cannot
    // fall to zero until "Resources" is removed. The same form object is also what the returned
    // dictionary names, which lets the walker recognise it on the second draw.
    form->Dict->Set("Resources", XObjectResources({{"A", form}}));
    CyclicForms().push_back(form);
    return XObjectResources({{"A", form}});
}

// Forms F1 .. Fn, each drawing the next and showing its own number.
std::shared_ptr<PdfDict> FormChain(int n) {
    // Built from the last form back, so that each form's successor exists when its resources are
    // set. The returned dictionary names form 1. Form n gets no resources, so its /N would be
    // looked up in its caller's and find form n again; the cases stop well before that.
    std::shared_ptr<PdfDict> next;
    for (int k = n; k >= 1; --k) {
        auto form = Form("(" + std::to_string(k) + ") Tj /N Do");
        if (next) form->Dict->Set("Resources", next);
        next = XObjectResources({{"N", form}});
    }
    return next;
}

// W has widths in thousandths of the font size: at size 10 an A is 5 wide and a space 2.5. P has
// none, so its text moves by character and word spacing alone. Each record's Name equals its key
// in the map, and the state tests compare that name.
FontDecoder::FontMap Fonts() {
    auto measured = std::make_shared<FontInfo>();
    measured->Name = "W";
    measured->HasWidths = true;
    measured->Widths.Set(65, 500);  // A
    measured->Widths.Set(32, 250);
    auto plain = std::make_shared<FontInfo>();
    plain->Name = "P";
    FontDecoder::FontMap fonts;
    fonts.Set("W", measured);
    fonts.Set("P", plain);
    return fonts;
}

}  // namespace

// Each row is walked with a recorder and a walker of its own. A null resources or setup means none
// are given and the default options stay.
TEST(ContentWalker, Cases) {
    struct Case {
        const char* label;
        std::string content;
        // A function rather than a ready dictionary, so a row's forms are made when the row runs,
        // and self-holding forms are registered for clean-up then.
        std::function<std::shared_ptr<PdfDict>()> resources;
        std::function<void(WalkOptions&, Recorder&)> setup;
        std::string log;
    };
    // Some expected numbers worked out: a new cm is applied before the existing CTM, so 2 0 0 2 5
    // 0 under scale 2 at (10,20) gives scale 4 at x = 5*2+10 = 20. "5 5 TD" sets the leading to
    // -5, so T* goes up from 25 to 30. Under Tm scale 2 at (100,100), "10 -10 Td" lands on
    // (120,80). A budget of 4 is spent on Do, Tj, Do, Tj, so the third form and (after) are not
    // reached.
    const Case cases[] = {
        {"Q restores the CTM", "2 0 0 2 0 0 cm q 3 0 0 3 7 7 cm Q (x) Tj", nullptr, nullptr,
         "x@0 ctm(2,0,0) tm(0,0)"},
        {"unmatched Q changes nothing", "Q 2 0 0 2 0 0 cm Q (x) Tj", nullptr, nullptr, "x@0 ctm(2,0,0) tm(0,0)"},
        {"a later cm applies first", "1 0 0 1 10 20 cm 2 0 0 2 0 0 cm (x) Tj 2 0 0 2 5 0 cm (y) Tj", nullptr,
         nullptr, "x@0 ctm(2,10,20) tm(0,0) | y@0 ctm(4,20,20) tm(0,0)"},
        {"cm needs exactly six operands", "2 0 0 2 0 cm 3 2 0 0 2 0 0 cm (x) Tj", nullptr, nullptr,
         "x@0 ctm(1,0,0) tm(0,0)"},
        {"Td and TD move the line, T* by the TD leading", "BT 10 20 Td (a) Tj 5 5 TD (b) Tj T* (c) Tj ET", nullptr,
         nullptr, "a@0 ctm(1,0,0) tm(10,20) | b@0 ctm(1,0,0) tm(15,25) | c@0 ctm(1,0,0) tm(15,30)"},
        {"Td is scaled by Tm", "BT 2 0 0 2 100 100 Tm 10 -10 Td (a) Tj ET", nullptr, nullptr,
         "a@0 ctm(1,0,0) tm(120,80)"},
        {"BT resets both matrices", "BT 0 0 1 1 50 50 Tm ET BT 1 1 Td (a) Tj ET", nullptr, nullptr,
         "a@0 ctm(1,0,0) tm(1,1)"},
        {"quote moves by TL before showing", "BT 12 TL 0 700 Td (a) Tj (b) ' 1 2 (c) \" ET", nullptr, nullptr,
         "a@0 ctm(1,0,0) tm(0,700) | b@0 ctm(1,0,0) tm(0,688) | c@0 ctm(1,0,0) tm(0,676)"},
        {"no advance unless the visitor asks", "BT /W 10 Tf (AA) Tj (A) Tj ET", nullptr, nullptr,
         "AA@0 ctm(1,0,0) tm(0,0) | A@0 ctm(1,0,0) tm(0,0)"},
        {"measured advance with TJ kerning", "BT /W 10 Tf [(AA) -500 (A)] TJ (A) Tj ET", nullptr,
         [](WalkOptions&, Recorder& r) { r.Advance = true; },
         // 5 + 5 for AA, +5 for -500 at size 10, 5 for A.
         "AAA@0 ctm(1,0,0) tm(0,0) | A@0 ctm(1,0,0) tm(20,0)"},
        {"advance with Tc, Tw on a space and Tz", "BT /W 10 Tf 1 Tc 2 Tw 50 Tz (A A) Tj (A) Tj ET", nullptr,
         [](WalkOptions&, Recorder& r) { r.Advance = true; },
         // (6 + 5.5 + 6) * 0.5: Tw on the space only
         "A A@0 ctm(1,0,0) tm(0,0) | A@0 ctm(1,0,0) tm(8.75,0)"},
        {"a font without widths advances by spacing only", "BT /P 10 Tf 1 Tc (AB) Tj (C) Tj ET", nullptr,
         [](WalkOptions&, Recorder& r) { r.Advance = true; }, "AB@0 ctm(1,0,0) tm(0,0) | C@0 ctm(1,0,0) tm(2,0)"},
        {"shown operands of the wrong kind are not text", "(a) TJ [(b)] Tj Tj TJ", nullptr, nullptr, ""},
        {"inline image", "2 0 0 2 0 0 cm BI /W 1 /H 1 ID \xff EI", nullptr, nullptr, "img: ctm(2,0,0)"},
        {"form with /Matrix, caller CTM unchanged", "2 0 0 2 0 0 cm /Fm Do /Im Do",
         [] {
             // The form's matrix applies before the caller's scale, so its offset of 5 becomes 10
             // and the inner image logs ctm(2,10,10). The same image drawn after the form logs
             // ctm(2,0,0), which shows that the form's matrix ended with it.
             auto image = Image();
             auto form = Form("(in) Tj /Im Do", "1 0 0 1 5 5");
             form->Dict->Set("Resources", XObjectResources({{"Im", image}}));
             return XObjectResources({{"Fm", form}, {"Im", image}});
         },
         nullptr, "form:Fm | in@1 ctm(2,10,10) tm(0,0) | img:Im ctm(2,10,10) | img:Im ctm(2,0,0)"},
        {"form without resources uses its caller's", "/Fm Do",
         [] {
             // The form has no /Resources, so /Im can only be found in the dictionary of the
             // stream that draws it.
             auto form = Form("/Im Do", "3 0 0 3 0 0");
             return XObjectResources({{"Fm", form}, {"Im", Image()}});
         },
         nullptr, "form:Fm | img:Im ctm(3,0,0)"},
        {"form inherits the text state of its Do", "BT /W 10 Tf 12 TL ET /Fm Do",
         [] { return XObjectResources({{"Fm", Form("BT T* (A) Tj ET")}}); },
         [](WalkOptions&, Recorder& r) { r.Advance = true; }, "form:Fm | A@1 ctm(1,0,0) tm(0,-12)"},
        {"fresh form state", "BT 12 TL ET 2 0 0 2 0 0 cm /Fm Do",
         [] { return XObjectResources({{"Fm", Form("BT T* (A) Tj ET")}}); },
         [](WalkOptions& o, Recorder&) { o.FormStartState = WalkOptions::FormStart::Fresh; },
         "form:Fm | A@1 ctm(2,0,0) tm(0,0)"},
        {"a form's q/Q cannot pop its caller's state", "q 2 0 0 2 0 0 cm /Fm Do (x) Tj Q (y) Tj",
         [] { return XObjectResources({{"Fm", Form("Q Q 3 0 0 3 0 0 cm")}}); }, nullptr,
         "form:Fm | x@0 ctm(2,0,0) tm(0,0) | y@0 ctm(1,0,0) tm(0,0)"},
        {"declined form is not entered", "/Fm Do", [] { return XObjectResources({{"Fm", Form("(in) Tj")}}); },
         [](WalkOptions&, Recorder& r) { r.EnterForms = false; }, "form:Fm"},
        {"form cycle entered once", "/A Do", SelfDrawingForm, nullptr, "form:A | a@1 ctm(1,0,0) tm(0,0) | form:A!"},
        {"form cycle without the visited set stops at the depth limit", "/A Do", SelfDrawingForm,
         [](WalkOptions& o, Recorder&) {
             // With the cycle check off, the depth limit alone ends the recursion: the form is
             // entered at depths 1 and 2, and the third draw is reported with "!".
             o.RefuseFormCycles = false;
             o.MaxFormDepth = 2;
         },
         "form:A | a@1 ctm(1,0,0) tm(0,0) | form:A | a@2 ctm(1,0,0) tm(0,0) | form:A!"},
        {"depth limit", "/N Do", [] { return FormChain(5); },
         [](WalkOptions& o, Recorder&) { o.MaxFormDepth = 3; },
         "form:N | 1@1 ctm(1,0,0) tm(0,0) | form:N | 2@2 ctm(1,0,0) tm(0,0) | form:N | 3@3 ctm(1,0,0) tm(0,0) | "
         "form:N!"},
        {"operator budget stops the whole walk", "/N Do (after) Tj", [] { return FormChain(5); },
         [](WalkOptions& o, Recorder&) { o.OperatorBudget = 4; },
         "form:N | 1@1 ctm(1,0,0) tm(0,0) | form:N | 2@2 ctm(1,0,0) tm(0,0)"},
        {"unknown, non-stream and undecodable XObjects", "/Nope Do /D Do /Bad Do 5 Do Do (x) Tj",
         [] {
             // The data is no valid Flate stream, so the form is reported but shows nothing. The
             // plain dictionary /D, the unknown name and the Do operators without a name give no
             // entry at all, and the walk carries on to (x).
             auto bad = Form("garbage");
             bad->Dict->Set("Filter", Name("FlateDecode"));
             return XObjectResources({{"D", MakeObj<PdfDict>()}, {"Bad", bad}});
         },
         nullptr, "form:Bad | x@0 ctm(1,0,0) tm(0,0)"},
    };
    const FontDecoder::FontMap fonts = Fonts();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Recorder recorder;
        WalkOptions options;
        if (c.setup) c.setup(options, recorder);
        // There is no document, which works because these resources hold their objects directly
        // and no reference has to be resolved.
        ContentWalker walker(nullptr, recorder, options);
        walker.Walk(ParseContent(c.content), c.resources ? c.resources() : nullptr, fonts);
        // An EXPECT rather than an ASSERT, so the remaining rows still run and the clean-up after
        // the loop is reached when a row fails.
        EXPECT_EQ(recorder.Log, c.log) << "case " << i << ": " << c.label;
    }
    // The cycles are cut before the list is emptied; the other way round, the last handle to the
    // forms would be gone and they would never be freed.
    for (const auto& form : CyclicForms()) form->Dict->Remove("Resources");
    CyclicForms().clear();
}

// A deferred advance moves the text exactly as the measured one: with the
// font, size and spacing the text was shown with, through a form whose own
// text re-arms the visitor's advance, and under a Tm that keeps an old
// coordinate.
TEST(ContentWalker, DeferredAdvanceMovesAsTheMeasuredOne) {
    // In the second stream /x is no number, so Tm keeps the current x. AAA at size 10 is 15 wide,
    // which makes that x 72+15 = 87, and the A at size 20 then moves it to 97. Measuring AAA with
    // the later size 20 would give 102 instead. The other streams change spacing, font, line or
    // text object between a show and the next use of the text matrix.
    const std::string streams[] = {
        "BT /W 10 Tf (AA) Tj (A) Tj 1 Tc 2 Tw 50 Tz (A A) Tj [(A) -300 (A)] TJ (A) Tj ET",
        "BT /W 10 Tf 1 0 0 1 72 700 Tm (AAA) Tj /W 20 Tf 1 0 0 1 /x 700 Tm (A) Tj (A) Tj ET",
        "BT /W 10 Tf (AA) Tj /Fm Do (A) Tj ET",
        "BT /W 10 Tf (AA) Tj q 2 0 0 2 0 0 cm /Fm Do Q (A) Tj 12 TL T* (A) Tj ET BT (A) Tj ET",
        "BT /W 10 Tf 0 700 Td (A) Tj 30 0 Td (AA) Tj (A) ' /P 10 Tf (A) Tj /W 5 Tf (A) Tj ET",
    };
    const FontDecoder::FontMap fonts = Fonts();
    // Turns on exactly one of the two ways to advance and returns the log, so both runs differ in
    // nothing else. The form is on offer to every stream, though just two of them draw it.
    const auto walk = [&](const std::string& content, bool defer) {
        Recorder recorder;
        recorder.Advance = !defer;
        recorder.Defer = defer;
        ContentWalker walker(nullptr, recorder);
        walker.Walk(ParseContent(content), XObjectResources({{"Fm", Form("BT (AAAA) Tj (A) Tj ET")}}), fonts);
        return recorder.Log;
    };
    // Equal logs alone would also come out if neither way moved the text, so the check after the
    // loop pins actual positions.
    for (size_t i = 0; i < std::size(streams); ++i)
        EXPECT_EQ(walk(streams[i], true), walk(streams[i], false)) << "case " << i << ": " << streams[i];
    // The measure is that of the size shown with, not of the later Tf.
    EXPECT_NE(walk(streams[1], true).find("A@0 ctm(1,0,0) tm(87,700) | A@0 ctm(1,0,0) tm(97,700)"),
              std::string::npos)
        << walk(streams[1], true);
}

TEST(ContentWalker, FormFanOutStaysWithinTheBudget) {
    // Each form draws the next a thousand times: 1000^6 operators unbounded.
    std::string draws;
    for (int i = 0; i < 1000; ++i) draws += "/N Do ";
    // The innermost form shows a single x. Each round of the loop wraps the previous form in one
    // that draws it a thousand times, so next ends up as the outermost.
    auto next = Form("(x) Tj");
    for (int k = 0; k < 6; ++k) {
        auto form = Form(draws);
        form->Dict->Set("Resources", XObjectResources({{"N", next}}));
        next = form;
    }
    struct Counter : ContentVisitor {
        int64_t Texts = 0;
        std::optional<double> OnShowText(const Engine::ShownText&) override {
            ++Texts;
            return std::nullopt;
        }
    } counter;
    WalkOptions options;
    // The forms nest seven deep, six wrappers and the innermost, so a limit of 10 leaves the
    // operator budget as what ends the walk.
    options.MaxFormDepth = 10;
    options.OperatorBudget = 100'000;
    ContentWalker walker(nullptr, counter, options);
    walker.Walk(ParseContent(draws), XObjectResources({{"N", next}}), {});
    // The first x is the eighth operator, after one Do in the page stream and six in the wrappers.
    // From there each x costs a Do and a Tj, so about half the budget shows text, well inside both
    // bounds.
    EXPECT_TRUE(walker.Stopped());
    EXPECT_GT(counter.Texts, 0);
    EXPECT_LT(counter.Texts, 100'000);
}

// Applies the operators straight to a ContentState, without a walker, to see how the rules treat
// missing or wrong operands and what Q brings back.
TEST(ContentState, Rules) {
    struct Case {
        const char* label;
        std::string content;
        StateRules rules;
        const char* font;  // resource name of the selected font, "" for none
        double size;       // -1: no size set
        // A double, because the state keeps the operand of Tr as written, such as 2.5, and does
        // not round it to a mode.
        double renderMode;
    };
    const StateRules tolerant{};
    const StateRules strict{StateRules::Operands::Strict, true};
    // The second value tells whether Q restores the text state; false lets font, size and render
    // mode set inside q outlive the Q.
    const StateRules textThroughQ{StateRules::Operands::Tolerant, false};
    // When an operand is not a number, the tolerant rules keep the earlier value and the strict
    // ones store 0: after "/W 9 Tf /P /X Tf" the font is P under both, with size 9 or 0. An
    // unknown font name still sets the size but leaves no font selected.
    const Case cases[] = {
        {"Tf with a name alone selects the font", "/W Tf", tolerant, "W", -1, 0},
        {"strict Tf needs the size", "/W Tf", strict, "", -1, 0},
        {"a size that is not a number is kept", "/W 9 Tf /P /X Tf", tolerant, "P", 9, 0},
        {"strict: a size that is not a number is 0", "/W 9 Tf /P /X Tf", strict, "P", 0, 0},
        {"unknown font name: no font, size set", "/Nope 10 Tf", tolerant, "", 10, 0},
        {"Q restores the text state", "/W 9 Tf 3 Tr q /P 20 Tf 7 Tr Q", tolerant, "W", 9, 3},
        {"text state through Q", "/W 9 Tf q /P 20 Tf 7 Tr Q", textThroughQ, "P", 20, 7},
        {"Tr keeps a real", "2.5 Tr", tolerant, "", -1, 2.5},
        {"Tr that is not a number", "3 Tr /X Tr", tolerant, "", -1, 3},
        {"strict Tr that is not a number", "3 Tr /X Tr", strict, "", -1, 0},
    };
    const FontDecoder::FontMap fonts = Fonts();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ContentState state(c.rules);
        for (const auto& op : ParseContent(c.content)) state.Apply(*op, fonts);
        const TextState& text = state.Graphics().Text;
        // No font is turned into an empty name, so a single comparison covers both "this font" and
        // "none".
        EXPECT_EQ(text.Font ? text.Font->Name : "", c.font) << "case " << i << ": " << c.label;
        // The size is optional; -1 stands for one never set, which keeps it apart from the 0 the
        // strict rules store.
        EXPECT_EQ(text.FontSize.value_or(-1), c.size) << "case " << i << ": " << c.label;
        EXPECT_EQ(text.RenderMode, c.renderMode) << "case " << i << ": " << c.label;
    }
}

TEST(ContentState, LeadingThroughQ) {
    struct Case {
        const char* label;
        const char* content;
        StateRules rules;
        double leading;
        double wordSpacing;
    };
    // One stream for three sets of rules, so differences in the result come from the rules alone.
    // Leading and word spacing both change inside q, which shows whether they are restored
    // together or apart.
    const char* setInQ = "5 TL 1 Tw q 8 TL 2 Tw Q";
    // The third value lets the leading alone escape Q while the rest of the text state is
    // restored.
    const StateRules leadingRunsOn{StateRules::Operands::Tolerant, true, false};
    // When the whole text state runs on, the leading does too, even with its own flag at true,
    // hence 8 and 2 in the third row. In the fourth, "0 -3 TD" sets the leading to 3 as TL would,
    // and that 3 survives Q while the word spacing returns to 1.
    const Case cases[] = {
        {"Q restores the leading with the text state", setInQ, {}, 5, 1},
        {"leading runs on, the rest is restored", setInQ, leadingRunsOn, 8, 1},
        {"whole text state runs on", setInQ, {StateRules::Operands::Tolerant, false, true}, 8, 2},
        {"TD inside q, leading runs on", "5 TL 1 Tw q 2 Tw 0 -3 TD Q", leadingRunsOn, 3, 1},
        {"Q without q keeps the leading", "5 TL Q", leadingRunsOn, 5, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ContentState state(c.rules);
        for (const auto& op : ParseContent(c.content)) state.Apply(*op, {});
        EXPECT_EQ(state.Graphics().Text.Leading, c.leading) << "case " << i << ": " << c.label;
        EXPECT_EQ(state.Graphics().Text.WordSpacing, c.wordSpacing) << "case " << i << ": " << c.label;
        // Each q has been popped by its Q, and a Q without q leaves the count at 0 instead of
        // wrapping round below it.
        EXPECT_EQ(state.SavedStates(), 0u) << "case " << i << ": " << c.label;
    }
}

TEST(ContentState, Colours) {
    ContentState state;
    // Q brings the fill back to 0.5 grey, that is 0.5 in all three components. In "0.2 /X 0.4 rg"
    // the middle operand is no number, so green keeps that 0.5 while red and blue are replaced.
    // The /X G sits inside q, so the stroke colour is the red set before it.
    for (const auto& op : ParseContent("0.5 g 1 0 0 RG q 0 1 0 rg /X G Q 0.2 /X 0.4 rg")) state.Apply(*op, {});
    const GraphicsState& g = state.Graphics();
    // The extra parentheses keep the commas of the array type and its values from being read as
    // separate macro arguments.
    EXPECT_EQ(g.FillRgb, (std::array<double, 3>{0.2, 0.5, 0.4}));
    EXPECT_EQ(g.StrokeRgb, (std::array<double, 3>{1, 0, 0}));
}

// Many forms, each with resources of its own naming the same font objects:
// every font object is read once per walker, and every form shows through the
// same FontInfo.
TEST(ContentWalker, FontsReadOncePerFontObject) {
    Testing::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    std::string names;
    // Used for the stream objects, the draws and the expected counts alike, so it can be changed
    // in this one place. The streams are numbered from 10 up, clear of objects 1 to 5.
    constexpr int kForms = 40;
    for (int k = 0; k < kForms; ++k) {
        // The first font by reference; the second by a direct dictionary
        // each form has its own copy of (read per copy).
        const int32_t number = 10 + k;
        b.Stream(number,
                 "/Subtype /Form /Resources << /Font << /R 3 0 R /D << /Type /Font /Subtype /Type1 /BaseFont "
                 "/Times-Roman >> >> >>",
                 "BT /R 9 Tf (r) Tj /D 9 Tf (d) Tj ET");
        names += "/X" + std::to_string(k) + " " + std::to_string(number) + " 0 R ";
    }
    b.Object(5, "<< /XObject << " + names + " >> /Font << /R 3 0 R /C 4 0 R >> >>");
    PdfDocument doc(b.FinishClassic("/Root 1 0 R"));
    doc.Load();
    // The page tree is empty, so the resources are resolved by object number and handed to the
    // walker directly.
    auto resources = As<PdfDict>(doc.ResolveObject(PdfRef(5, 0)));
    ASSERT_TRUE(resources);

    std::string draws;
    for (int k = 0; k < kForms; ++k) draws += "/X" + std::to_string(k) + " Do ";
    // Inside this test the struct hides the helper function of the same name. It collects the
    // FontInfo behind each text shown with /R, since the pointers tell whether the forms share one
    // record.
    struct Fonts : ContentVisitor {
        std::vector<const FontInfo*> ByR;
        std::optional<double> OnShowText(const Engine::ShownText& shown) override {
            if (shown.State.Graphics().Text.FontResourceName == "R") ByR.push_back(shown.State.Graphics().Text.Font.get());
            return std::nullopt;
        }
    };
    struct Case {
        const char* label;
        bool pageFontsGiven;
        // Reading the page fonts costs two, for /R and /C, and each form adds its own direct /D,
        // which makes 42 for 40 forms. With the page fonts given, /R is already known through its
        // reference, and just the 40 copies of /D are read.
        int64_t read;
    } cases[] = {{"page fonts read by the walker", false, 2 + kForms}, {"page fonts given", true, kForms}};
    for (const Case& c : cases) {
        Fonts visitor;
        ContentWalker walker(&doc, visitor);
        // Kept in a named variable because the walk below uses the map through a reference.
        const FontDecoder::FontMap given = c.pageFontsGiven ? FontDecoder::GetFonts(&doc, resources) : FontDecoder::FontMap();
        const FontDecoder::FontMap& fonts = c.pageFontsGiven ? given : walker.Fonts(resources);
        walker.Walk(ParseContent(draws), resources, fonts);
        EXPECT_EQ(walker.FontsRead(), c.read) << c.label;
        // An ASSERT, since the pointer loop after it would pass without checking anything if no
        // text had been recorded.
        ASSERT_EQ(visitor.ByR.size(), static_cast<size_t>(kForms)) << c.label;
        for (const FontInfo* font : visitor.ByR) EXPECT_EQ(font, fonts.Find("R")->get()) << c.label;
    }

    // Walkers of one document sharing a font cache (one per page): only the
    // first reads the font objects, every walker shows through its records.
    FontCache shared;
    // Kept from one round to the next and compared after the walker that produced it is gone; the
    // shared cache lives outside the loop and spans all three rounds.
    const FontInfo* first = nullptr;
    for (int page = 0; page < 3; ++page) {
        Fonts visitor;
        ContentWalker walker(&doc, visitor, {}, &shared);
        const FontDecoder::FontMap& fonts = walker.Fonts(resources);
        walker.Walk(ParseContent(draws), resources, fonts);
        // The later walkers read nothing, not even the direct /D dictionaries: they belong to
        // forms of the same loaded document, so the cache knows them from the first round.
        EXPECT_EQ(walker.FontsRead(), page == 0 ? 2 + kForms : 0) << "page " << page;
        ASSERT_EQ(visitor.ByR.size(), static_cast<size_t>(kForms));
        if (!first) first = visitor.ByR[0];
        EXPECT_EQ(visitor.ByR.back(), first) << "page " << page;
    }
    EXPECT_EQ(shared.All().size(), static_cast<size_t>(2 + kForms));
}

// Without BudgetGivenStreams only the forms' operators count: a given stream
// longer than the budget is walked whole, its forms no longer entered.
TEST(ContentWalker, BudgetOfDrawnFormsOnly) {
    std::string content;
    for (int i = 0; i < 50; ++i) content += "(x) Tj ";
    content += "/F Do (y) Tj";
    struct Counter : ContentVisitor {
        std::string Texts;
        std::optional<double> OnShowText(const Engine::ShownText& shown) override {
            for (char16_t c : shown.Text()) Texts += static_cast<char>(c);
            return std::nullopt;
        }
    };
    // With given streams counted, the budget of 10 is used up by the first ten x. Otherwise the
    // page's 52 operators are free and just the form's single Tj is charged, so all 50 x, the f
    // and the closing y are shown, the f first because a form is walked in place.
    for (bool given : {true, false}) {
        Counter counter;
        WalkOptions options;
        options.OperatorBudget = 10;
        options.BudgetGivenStreams = given;
        ContentWalker walker(nullptr, counter, options);
        walker.Walk(ParseContent(content), XObjectResources({{"F", Form("(f) Tj")}}), {});
        EXPECT_EQ(counter.Texts, given ? std::string(10, 'x') : std::string(50, 'x') + "fy") << given;
    }
}

// An image XObject is known by its dictionary: the walk reports its /Width
// and reference without loading the stream, reuses the stream the document
// already holds, and tells a bare dictionary claiming /Subtype /Image from a
// stream.
TEST(ContentWalker, ImagesKnownByTheirDictionary) {
    Testing::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The data is 7*5 = 35 bytes at 8 bits of grey, which makes this a valid image. Object 6 has
    // data that cannot be inflated, and object 4 has the entries of an image but no stream.
    b.Stream(3, "/Type /XObject /Subtype /Image /Width 7 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 8",
             std::string(35, '\x7f'));
    b.Object(4, "<< /Type /XObject /Subtype /Image /Width 9 /Height 9 >>");
    b.Stream(5, "/Subtype /Form /BBox [0 0 10 10]", "/Im 9 Tf");
    b.Stream(6, "/Subtype /Image /Width 11 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
             "not deflate data");
    b.Object(7, "<< /XObject << /Im 3 0 R /Bare 4 0 R /Fm 5 0 R /Bad 6 0 R >> >>");
    struct Images : ContentVisitor {
        std::string Log;
        void OnImage(const ImageDraw& image) override {
            int64_t width = 0;
            if (image.Dict) image.Dict->TryGetInt("Width", width);
            // The reference is written only when the walker passes one on, so "r3" in the log
            // shows that the image is still identified by its object number.
            Log += "img:" + image.Name + " w" + std::to_string(width) +
                   (image.Ref ? " r" + std::to_string(image.Ref->ObjectNumber) : std::string()) + " ";
        }
        bool OnForm(const FormDraw& form) override {
            Log += "form:" + form.Name + " ";
            return false;
        }
        // A Do arrives here when the walker reported neither an image nor a form for it, so
        // "op:Do" is the sign of a bare dictionary or a missing name.
        void OnOperator(const ContentOperator& op, const ContentState&, int) override {
            if (op.Operator == "Do") Log += "op:Do ";
        }
    };
    struct Case {
        const char* label;
        const char* content;
        // Loads image 3 before the walk, to check that a stream the document already holds gives
        // the same report as one known by its dictionary.
        bool resolveFirst;
        const char* log;
        // Objects the walk leaves out of the document's cache.
        std::vector<int32_t> unread;
    } cases[] = {
        {"image read from its dictionary", "/Im Do", false, "img:Im w7 r3 ", {3}},
        {"image the document holds", "/Im Do", true, "img:Im w7 r3 ", {}},
        {"undecodable image data never read", "/Bad Do", false, "img:Bad w11 r6 ", {6}},
        {"bare dictionary is no image", "/Bare Do", false, "op:Do ", {}},
        {"form loaded", "/Fm Do", false, "form:Fm ", {}},
        {"missing name", "/None Do", false, "op:Do ", {}},
        {"drawn twice, looked up once", "/Im Do /Im Do", false, "img:Im w7 r3 img:Im w7 r3 ", {3}},
    };
    const Bytes file = b.FinishClassic("/Root 1 0 R");
    for (const Case& c : cases) {
        // A new document for each case, as the check at the end looks at its object cache and an
        // object loaded by an earlier case would spoil it.
        PdfDocument doc(file);
        doc.Load();
        auto resources = As<PdfDict>(doc.ResolveObject(PdfRef(7, 0)));
        ASSERT_TRUE(resources) << c.label;
        // Declared outside the if so that the loaded stream stays alive through the walk.
        std::shared_ptr<PdfStream> held;
        if (c.resolveFirst) {
            held = As<PdfStream>(doc.ResolveObject(PdfRef(3, 0)));
            ASSERT_TRUE(held) << c.label;
        }
        Images visitor;
        ContentWalker walker(&doc, visitor);
        walker.Walk(ParseContent(c.content), resources, walker.Fonts(resources));
        EXPECT_EQ(visitor.Log, c.log) << c.label;
        // Checked after the walk: an image number missing from the cache means that reporting its
        // width and reference did not load the stream.
        for (int32_t number : c.unread) EXPECT_FALSE(doc.ObjectCache().Contains(number)) << c.label << " " << number;
    }
}
