/*
 * Helps put marks on existing pages: it measures text in a shared Helvetica, fences off a page's
 * own content and passes on the finished page streams. For the fencing, an operator scan counts
 * what the content leaves open, and IsolateContent turns those counts into opening q operators and
 * a closing sequence, so that whatever is drawn afterwards starts from the page's initial graphics
 * state. PageUpdates compresses the new content in the background and either fills in a held list
 * or feeds a writer; its Finish must run after the last Add.
 */
#include "features/marking/MarkSupport.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "content/stream/ContentStreamParser.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Engine::MarkSupport {

// Glyph widths are in thousandths of the font size: 5000 units at size 10 give 50. A negative
// total means no usable width, and each character then counts as half the size, so ten characters
// at size 10 also give 50.
double TextWidth(const FontInfo& font, std::u16string_view text, double size) {
    const PdfStr shown(Text::U16ToIso88591(text));
    const int32_t units = FontDecoder::GetStringWidth(&font, shown);
    if (units < 0) return static_cast<double>(text.size()) * 0.5 * size;
    return units / 1000.0 * size;
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The font dictionary is made here, and no document is involved.
const FontInfo& MarkFont() {
    static const FontInfoPtr font = [] {
        auto dict = MakeObj<PdfDict>();
        dict->Set("Type", MakeObj<PdfName>("Font"));
        dict->Set("Subtype", MakeObj<PdfName>("Type1"));
        dict->Set("BaseFont", MakeObj<PdfName>("Helvetica"));
        dict->Set("Encoding", MakeObj<PdfName>("WinAnsiEncoding"));
        FontInfoPtr read = FontDecoder::ReadFont(nullptr, "", dict, std::nullopt);
        FontDecoder::ByteTables(*read);  // built before the record is shared
        return read;
    }();
    return *font;
}

namespace {

// q, Q, BT, ET and the path operators as a stream reads them.
class OpenStateCounter {
public:
    // Takes one operator at a time and must see them in content order, since the meaning of EMC,
    // W, Tr and gs depends on what is open at that point.
    void Read(const ContentOperator& op) {
        const std::string& name = op.Operator;
        if (name == "q") {
            ++open_.Saves;
        } else if (name == "Q") {
            // A Q with no q before it would pop a level set up outside the content, so it is
            // counted apart. "Q q q" gives one stray and two saves.
            if (open_.Saves > 0)
                --open_.Saves;
            else
                ++open_.Stray;
        } else if (name == "BT") {
            open_.Text = true;
        } else if (name == "ET") {
            // Marked content begun inside the text object and left open
            // there is closed after it.
            open_.Text = false;
            open_.Marks += open_.TextMarks;
            open_.TextMarks = 0;
        } else if (name == "BMC" || name == "BDC") {
            // Marks begun inside and outside a text object are counted separately because they
            // must be closed on different sides of the ET.
            ++(open_.Text ? open_.TextMarks : open_.Marks);
        } else if (name == "EMC") {
            // The innermost mark closes first; an EMC with nothing open is ignored.
            if (open_.TextMarks > 0)
                --open_.TextMarks;
            else if (open_.Marks > 0)
                --open_.Marks;
        } else if (name == "W" || name == "W*") {
            // A clip outside every q stays in force after the content.
            if (open_.Saves == 0) open_.Clipped = true;
        } else if (name == "Tr") {
            // The clipping render modes (4 to 7) clip at the ET.
            if (open_.Saves == 0 && !op.Operands.empty())
                if (const std::optional<double> mode = NumberValue(op.Operands[0]); mode && *mode >= 4)
                    open_.Clipped = true;
        } else if (name == "gs") {
            // Only names applied outside every q are collected, because a state set inside one
            // ends with its Q.
            if (open_.Saves == 0 && !op.Operands.empty())
                if (const auto state = As<PdfName>(op.Operands[0])) open_.States.TryAdd(state->Value, {});
        } else if (name == "m" || name == "l" || name == "c" || name == "v" || name == "y" || name == "h" ||
                   name == "re") {
            // Path construction stays pending until a painting operator or n ends it.
            open_.Path = true;
        } else if (name == "S" || name == "s" || name == "f" || name == "F" || name == "f*" || name == "B" ||
                   name == "B*" || name == "b" || name == "b*" || name == "n") {
            open_.Path = false;
        }
    }
    const OpenStates& States() const { return open_; }

private:
    OpenStates open_;
};

}  // namespace

// A parse failure also drops the counts gathered so far, so the content gets one q before it and
// one Q after it.
OpenStates CountOpenStates(const Bytes& content) {
    OpenStateCounter counter;
    try {
        // Read as it streams: only the counts are kept.
        ContentStreamReader reader(content);
        while (const ContentOperator* op = reader.Next()) counter.Read(*op);
    } catch (const std::exception&) {
        // Content that does not parse gets the plain wrap.
        return OpenStates{};
    }
    return counter.States();
}

OpenStates CountOpenStates(const ContentOperatorList& operators) {
    OpenStateCounter counter;
    for (const ContentOperatorPtr& op : operators)
        if (op) counter.Read(*op);
    return counter.States();
}

// The order follows the nesting: the path ends first, then marks inside the text object, the text
// object, outer marks and the saves. The last loop runs once more than Saves, for the q that
// IsolateContent puts in front. "q BT" with one mark open inside gives EMC, ET, Q, Q.
std::vector<std::string> ClosingOperators(const OpenStates& open) {
    std::vector<std::string> out;
    if (open.Path) out.emplace_back("n");
    for (int64_t i = 0; i < open.TextMarks; ++i) out.emplace_back("EMC");
    if (open.Text) out.emplace_back("ET");
    for (int64_t i = 0; i < open.Marks; ++i) out.emplace_back("EMC");
    for (int64_t i = 0; i <= open.Saves; ++i) out.emplace_back("Q");
    return out;
}

// The names in States play no part in this answer.
bool OpenStates::LeaveStateInForce() const {
    return Saves > 0 || Stray > 0 || Text || Path || TextMarks > 0 || Marks > 0 || Clipped;
}

Bytes IsolateContent(const Bytes& content) { return IsolateContent(content, CountOpenStates(content)); }

Bytes IsolateContent(const Bytes& content, const OpenStates& open) {
    if (content.empty()) return content;
    std::string closing;
    for (const std::string& op : ClosingOperators(open)) closing += op + '\n';
    Bytes out;
    out.reserve(content.size() + static_cast<size_t>(2 * (open.Stray + 1)) + closing.size() + 1);
    // One q for the wrap and one for each stray Q to consume. For "Q q q" that makes two in front;
    // the depth after the content is 2 - 1 + 2 = 3, which the three closing Q bring to zero.
    for (int64_t i = 0; i <= open.Stray; ++i) {
        out.push_back('q');
        out.push_back('\n');
    }
    out.insert(out.end(), content.begin(), content.end());
    // The line break keeps the content's last token, or a trailing comment, from swallowing the
    // first closing operator.
    out.push_back('\n');
    out.insert(out.end(), closing.begin(), closing.end());
    return out;
}

PageUpdates::PageUpdates(std::vector<StreamModification>& held, PdfUpdateWriter* writer)
    : held_(held),
      writer_(writer),
      deflater_(writer ? kQueuedBytes : BackgroundDeflater::kMaxQueuedBytes) {}

// Without a writer, the job carries the index its modification is about to get in the held list,
// so Submit must come before push_back. With a writer, the index is unused and order alone pairs
// data with modification.
void PageUpdates::Add(StreamModification mod, Bytes content) {
    mod.IsDeflated = true;
    if (!writer_) {
        deflater_.Submit(held_.size(), std::move(content));
        held_.push_back(std::move(mod));
        return;
    }
    waiting_.push_back(std::move(mod));
    deflater_.Submit(0, std::move(content));
    HandOn(deflater_.TakeFinished());
}

void PageUpdates::Finish() {
    if (!writer_) {
        // The indexes refer to positions at the time of Add, so the held list must not be
        // reordered or shortened before this point.
        for (auto& [index, data] : deflater_.Finish()) held_[index].Data = std::move(data);
        return;
    }
    HandOn(deflater_.Finish());
}

void PageUpdates::HandOn(std::vector<std::pair<size_t, Bytes>> done) {
    // The deflater gives its jobs back in the order they were submitted.
    for (auto& job : done) {
        // The oldest waiting modification belongs to the oldest finished job, so pages reach the
        // writer in the order they were added.
        StreamModification mod = std::move(waiting_.front());
        waiting_.pop_front();
        mod.Data = std::move(job.second);
        writer_->Add(std::move(mod));
    }
}

}  // namespace Vorn::Pagewright::Engine::MarkSupport
