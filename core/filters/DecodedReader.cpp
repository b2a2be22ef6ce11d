/*
 * Serves a stream's decoded bytes piece by piece. Open inspects the filter chain and sets up a
 * State over the stored bytes, with an inflater for Flate data and row buffers when a PNG
 * predictor applies. Read then copies straight from Pull, or goes through NextRow, which pulls one
 * filtered row and undoes it using the row before. The position only moves forward, so a reader
 * serves a single pass.
 */
#include "core/filters/DecodedReader.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "core/filters/FilterChain.h"
#include "core/filters/Predictors.h"
#include "core/support/Exceptions.h"
#include "core/support/Wrap.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr char kCorruptDeflateMessage[] =
    "The archive entry was compressed using an unsupported compression method.";

// Raw inflation of one deflate stream, pulled a window at a time, with the
// end rules of the whole-stream inflater: the end of the deflate stream or
// of the input ends the data.
class PulledInflater {
public:
    PulledInflater(std::span<const uint8_t> data, size_t limit) : limit_(limit) {
        // A low nibble of 8 in the first byte is taken as a zlib header and two bytes are skipped:
        // data starting 78 9C is inflated from offset 2. Anything else is read as bare deflate
        // from offset 0.
        const size_t start = data.size() >= 2 && (data[0] & 0x0F) == 8 ? 2 : 0;
        next_ = data.data() + std::min(start, data.size());
        remaining_ = data.size() - std::min(start, data.size());
        // Negative window bits select raw deflate, so zlib expects no header and checks no
        // Adler-32 trailer.
        if (int rc = inflateInit2(&z_, -15); rc != Z_OK) {
            if (rc == Z_MEM_ERROR) throw std::bad_alloc();
            throw IOException("The underlying compression routine could not be loaded correctly.");
        }
    }
    ~PulledInflater() { inflateEnd(&z_); }
    PulledInflater(const PulledInflater&) = delete;
    PulledInflater& operator=(const PulledInflater&) = delete;

    // Fills out[0..n) unless the data ends first; the bytes written.
    size_t Fill(uint8_t* out, size_t n) {
        size_t got = 0;
        while (got < n && !ended_) {
            if (z_.avail_in == 0 && remaining_ > 0) {
                // avail_in is a uInt, which can be narrower than size_t, so very large input is
                // handed over in pieces.
                const uInt piece = static_cast<uInt>(std::min<size_t>(remaining_, UINT_MAX));
                z_.next_in = const_cast<Bytef*>(next_);
                z_.avail_in = piece;
                next_ += piece;
                remaining_ -= piece;
            }
            // At most one byte past the limit, so an overflow is seen at once.
            const size_t room = std::min({n - got, size_t{1} << 20, limit_ - produced_ + 1});
            z_.next_out = out + got;
            z_.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&z_, Z_NO_FLUSH);
            const size_t made = room - z_.avail_out;
            got += made;
            produced_ += made;
            // With a limit of 100 and 98 bytes made, room is at most 3: a stream of exactly 100
            // bytes passes and the 101st byte raises.
            if (produced_ > limit_) ThrowStreamTooLong();
            if (rc == Z_STREAM_END) {
                ended_ = true;
            } else if (rc == Z_OK) {
                // Input that runs out before the deflate end marker is not an error; the data ends
                // with what was inflated so far.
                if (made == 0 && z_.avail_in == 0 && remaining_ == 0) ended_ = true;
            } else if (rc == Z_BUF_ERROR) {
                // zlib reports this when it could make no progress, which ends the data only once
                // all input has been handed over.
                if (z_.avail_in == 0 && remaining_ == 0) ended_ = true;
            } else if (rc == Z_DATA_ERROR) {
                throw InvalidDataException(kCorruptDeflateMessage);
            } else if (rc == Z_MEM_ERROR) {
                throw std::bad_alloc();
            } else {
                throw IOException("The underlying compression routine returned an unexpected error code.");
            }
        }
        return got;
    }

private:
    z_stream z_{};
    const uint8_t* next_ = nullptr;
    size_t remaining_ = 0;
    size_t produced_ = 0;
    size_t limit_;
    bool ended_ = false;
};

}  // namespace

// The reading position and buffers behind a reader. Without an inflater, Pull copies from stored;
// with png set, bytes pass through row, where rowAt up to rowFill is the part not yet handed out.
struct DecodedReader::State {
    std::span<const uint8_t> stored;
    size_t storedAt = 0;
    std::unique_ptr<PulledInflater> inflater;
    // PNG predictor: row length without the type byte, bytes per pixel, the
    // filtered row read, the row undone and the one before it.
    bool png = false;
    size_t rowLength = 0;
    size_t pixelBytes = 1;
    Bytes filtered, row, previous;
    size_t rowAt = 0, rowFill = 0, rowsDone = 0;
    bool rowsEnded = false;

    // Returns fewer than n bytes only at the end of the data, which NextRow relies on to recognise
    // a partial row.
    size_t Pull(uint8_t* out, size_t n) {
        if (inflater) return inflater->Fill(out, n);
        const size_t take = std::min(n, stored.size() - storedAt);
        std::copy_n(stored.data() + storedAt, take, out);
        storedAt += take;
        return take;
    }

    // The next row undone into `row`; false at the end of the data. Data that
    // ends before one whole row is handed on as it is, and a last partial
    // row is dropped, as the whole-stream predictor does.
    bool NextRow() {
        if (rowsEnded) return false;
        const size_t got = Pull(filtered.data(), rowLength + 1);
        if (got < rowLength + 1) {
            rowsEnded = true;
            if (rowsDone > 0 || got == 0) return false;
            row.assign(filtered.begin(), filtered.begin() + static_cast<std::ptrdiff_t>(got));
            rowFill = got;
            rowAt = 0;
            return true;
        }
        // Swapping keeps the last undone row as the one above and reuses its buffer. Before the
        // first row there is nothing to keep, so previous is empty and hasAbove guards every read
        // of it.
        previous.swap(row);
        row.resize(rowLength);
        const bool hasAbove = rowsDone > 0;
        const uint8_t type = filtered[0];
        const uint8_t* src = filtered.data() + 1;
        for (size_t j = 0; j < rowLength; ++j) {
            // Taken from row, not src: the left neighbour must already be undone, so the loop has
            // to run from left to right.
            const uint8_t left = j >= pixelBytes ? row[j - pixelBytes] : 0;
            const uint8_t up = hasAbove ? previous[j] : 0;
            const uint8_t upperLeft = hasAbove && j >= pixelBytes ? previous[j - pixelBytes] : 0;
            uint8_t add = 0;
            // The type byte is chosen per row, whatever predictor number the parameters gave. Type
            // 0 and unknown types leave the bytes as they are.
            switch (type) {
                case 1: add = left; break;
                case 2: add = up; break;
                case 3: add = static_cast<uint8_t>((left + up) / 2); break;
                case 4: add = Predictors::Paeth(left, up, upperLeft); break;
                default: break;
            }
            // The sum wraps modulo 256: a filtered 10 with a left neighbour of 250 gives 260,
            // stored as 4.
            row[j] = static_cast<uint8_t>(src[j] + add);
        }
        ++rowsDone;
        rowFill = rowLength;
        rowAt = 0;
        return true;
    }
};

DecodedReader::DecodedReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
DecodedReader::~DecodedReader() = default;

std::unique_ptr<DecodedReader> DecodedReader::Open(const PdfStream& stream, size_t limit) {
    const std::vector<std::string> filters = FilterChain::GetFilters(stream);
    auto state = std::make_unique<State>();
    state->stored = stream.Data.Span();
    // The constructor is private, so make_unique cannot be used here.
    if (filters.empty()) return std::unique_ptr<DecodedReader>(new DecodedReader(std::move(state)));
    if (filters.size() != 1 || (filters[0] != "FlateDecode" && filters[0] != "Fl")) return nullptr;
    const std::vector<std::shared_ptr<PdfDict>> parms = FilterChain::GetDecodeParms(stream);
    if (!parms.empty() && parms[0]) {
        const PredictorParams p = FilterChain::ReadPredictorParams(*parms[0]);
        // Predictor 2 is left to the caller's whole decoding. Other values below 10 add no row
        // step, and the inflated bytes are handed out as they come.
        if (p.predictor == 2) return nullptr;
        if (p.predictor >= 10) {
            // The row arithmetic of the whole-stream predictor.
            const int32_t bitsPerPixel = Wrap::Mul32(p.colors, p.bitsPerComponent);
            // Rounds up to whole bytes: 3 colors of 8 bits give (24 + 7) / 8 = 3, and one 1-bit
            // color gives 1. With 100 columns of the former, a row is (2400 + 7) / 8 = 300 bytes.
            const int32_t bytesPerPixel = Wrap::Add32(bitsPerPixel, 7) / 8;
            const int32_t rowLength =
                Wrap::Add32(Wrap::Mul32(Wrap::Mul32(p.columns, p.colors), p.bitsPerComponent), 7) / 8;
            // A row length of zero or less leaves png off, so the inflated bytes pass through with
            // no row undone.
            if (rowLength > 0) {
                state->png = true;
                state->rowLength = static_cast<size_t>(rowLength);
                // At least 1, because with 0 the left neighbour of a byte would be the byte
                // itself.
                state->pixelBytes = static_cast<size_t>(bytesPerPixel < 1 ? 1 : bytesPerPixel);
                state->filtered.resize(state->rowLength + 1);
            }
        }
    }
    state->inflater = std::make_unique<PulledInflater>(state->stored, limit);
    return std::unique_ptr<DecodedReader>(new DecodedReader(std::move(state)));
}

size_t DecodedReader::Read(uint8_t* out, size_t n) {
    State& s = *state_;
    if (!s.png) return s.Pull(out, n);
    size_t got = 0;
    while (got < n) {
        // Both start at 0, so the first Read fetches a row here. A row may be spread over several
        // calls, and one call may span several rows.
        if (s.rowAt == s.rowFill && !s.NextRow()) break;
        const size_t take = std::min(n - got, s.rowFill - s.rowAt);
        std::copy_n(s.row.data() + s.rowAt, take, out + got);
        s.rowAt += take;
        got += take;
    }
    return got;
}

void DecodedReader::Drain() {
    State& s = *state_;
    if (!s.inflater) return;
    std::vector<uint8_t> sink(64 * 1024);
    // A short fill means the data has ended. Rows are not undone here, since only inflating the
    // rest can raise an error.
    while (s.inflater->Fill(sink.data(), sink.size()) == sink.size()) {
    }
}

}  // namespace Vorn::Pagewright::Engine
