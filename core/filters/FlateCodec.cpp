#include "core/filters/FlateCodec.h"

#include <libdeflate.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr char kDataErrorMessage[] =
    "The archive entry was compressed using an unsupported compression method.";

struct InflateEnd {
    void operator()(z_stream* s) const {
        inflateEnd(s);
        delete s;
    }
};
struct DeflateEnd {
    void operator()(z_stream* s) const {
        deflateEnd(s);
        delete s;
    }
};
using InflateStream = std::unique_ptr<z_stream, InflateEnd>;
using DeflateStream = std::unique_ptr<z_stream, DeflateEnd>;

[[noreturn]] void ThrowInitFailed(int rc) {
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    throw IOException("The underlying compression routine could not be loaded correctly.");
}

// One inflater and one deflater per thread, reset for each stream instead of
// set up anew (a set-up allocates and initialises zlib's state and window).
// A reset keeps the buffer pointers: the stream starts with no input.
z_stream& Emptied(z_stream& s) {
    s.next_in = nullptr;
    s.avail_in = 0;
    s.next_out = nullptr;
    s.avail_out = 0;
    return s;
}

z_stream& Inflater() {
    thread_local InflateStream stream;
    if (stream && inflateReset(stream.get()) == Z_OK) return Emptied(*stream);
    stream.reset();
    auto s = std::make_unique<z_stream>();
    if (int rc = inflateInit2(s.get(), -15); rc != Z_OK) ThrowInitFailed(rc);
    stream.reset(s.release());
    return *stream;
}

z_stream& Deflater(int level) {
    thread_local DeflateStream streams[10];
    DeflateStream& stream = streams[level];
    if (stream && deflateReset(stream.get()) == Z_OK) return Emptied(*stream);
    stream.reset();
    auto s = std::make_unique<z_stream>();
    if (int rc = deflateInit2(s.get(), level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); rc != Z_OK) ThrowInitFailed(rc);
    stream.reset(s.release());
    return *stream;
}

// Output space reused between streams and never zero-filled: results are
// copied out at their final size. Kept between calls up to kKeptScratch.
class Scratch {
public:
    static constexpr size_t kKeptScratch = 4 * 1024 * 1024;

    // Room for `size` bytes, the first `keep` of them preserved.
    uint8_t* Reserve(size_t size, size_t keep) {
        if (size > capacity_) {
            const size_t grown = std::max(size, capacity_ < SIZE_MAX / 2 ? capacity_ * 2 : size);
            std::unique_ptr<uint8_t[]> bigger(new uint8_t[grown]);
            if (keep) std::copy_n(data_.get(), std::min(keep, capacity_), bigger.get());
            data_ = std::move(bigger);
            capacity_ = grown;
        }
        return data_.get();
    }
    const uint8_t* Peek() const { return data_.get(); }
    Bytes Take(size_t size) {
        Bytes out(data_.get(), data_.get() + size);
        Trim();
        return out;
    }
    // Gives back space beyond what is kept between calls.
    void Trim() {
        if (capacity_ <= kKeptScratch) return;
        data_.reset();
        capacity_ = 0;
    }

private:
    std::unique_ptr<uint8_t[]> data_;
    size_t capacity_ = 0;
};

// The thread's scratch, trimmed when the call using it ends by an error.
class ScratchUse {
public:
    ScratchUse() {
        thread_local Scratch scratch;
        scratch_ = &scratch;
    }
    ~ScratchUse() { scratch_->Trim(); }
    ScratchUse(const ScratchUse&) = delete;
    ScratchUse& operator=(const ScratchUse&) = delete;
    Scratch& operator*() const { return *scratch_; }

private:
    Scratch* scratch_;
};

// The output of a stream that inflates past the kept scratch: pieces mapped
// one by one as inflation reaches them, then joined into the result, each
// unmapped as soon as it is copied. The result is the only image-sized block
// that lives beside the pieces, and it grows as they go, so a large stream
// costs its own size once (plus a piece), never a doubled buffer and a copy.
class LargeOutput {
public:
    static constexpr size_t kPiece = 4 * 1024 * 1024;

    LargeOutput() = default;
    LargeOutput(const LargeOutput&) = delete;
    LargeOutput& operator=(const LargeOutput&) = delete;
    ~LargeOutput() {
        for (Piece& piece : pieces_) Unmap(piece);
    }

    // Room at `at` bytes past the scratch, cut at the end of its piece.
    uint8_t* Window(size_t at, size_t& room) {
        const size_t index = at / kPiece;
        while (pieces_.size() <= index) {
            pieces_.reserve(pieces_.size() + 1);
            pieces_.push_back(Map());
        }
        room = std::min(room, kPiece - at % kPiece);
        return pieces_[index] + at % kPiece;
    }

    // The scratch's bytes, then the pieces', `total` in all.
    Bytes Join(const uint8_t* scratch, size_t total) {
        Bytes out;
        out.reserve(total);
        out.assign(scratch, scratch + Scratch::kKeptScratch);
        size_t left = total - Scratch::kKeptScratch;
        for (Piece& piece : pieces_) {
            const size_t n = std::min(left, kPiece);
            out.insert(out.end(), piece, piece + n);
            left -= n;
            Unmap(piece);
        }
        return out;
    }

private:
    using Piece = uint8_t*;

    static Piece Map() {
        void* at = mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) throw std::bad_alloc();
        return static_cast<Piece>(at);
    }
    static void Unmap(Piece& piece) {
        if (piece) munmap(piece, kPiece);
        piece = nullptr;
    }

    std::vector<Piece> pieces_;
};

// Where a codec's output goes: the thread's scratch up to its kept size,
// pieces past it.
class Output {
public:
    explicit Output(Scratch& scratch) : scratch_(scratch) {}

    // Room at `at`, cut at the end of the scratch or of a piece.
    uint8_t* Window(size_t at, size_t& room) {
        if (at + room <= Scratch::kKeptScratch) return scratch_.Reserve(at + room, at) + at;
        if (at < Scratch::kKeptScratch) {
            room = Scratch::kKeptScratch - at;
            return scratch_.Reserve(Scratch::kKeptScratch, at) + at;
        }
        return large_.Window(at - Scratch::kKeptScratch, room);
    }
    // Appends bytes at `at`.
    void Put(size_t at, const uint8_t* bytes, size_t n) {
        while (n > 0) {
            size_t room = n;
            uint8_t* to = Window(at, room);
            std::copy_n(bytes, room, to);
            at += room;
            bytes += room;
            n -= room;
        }
    }
    Bytes Take(size_t size) {
        if (size <= Scratch::kKeptScratch) return scratch_.Take(size);
        return large_.Join(scratch_.Peek(), size);
    }

private:
    Scratch& scratch_;
    LargeOutput large_;
};

// Feeds the next piece of input (zlib counts in 32 bits).
void Refill(z_stream& s, const uint8_t*& next, size_t& remaining) {
    if (s.avail_in != 0 || remaining == 0) return;
    uInt n = static_cast<uInt>(std::min<size_t>(remaining, UINT_MAX));
    s.next_in = const_cast<Bytef*>(next);
    s.avail_in = n;
    next += n;
    remaining -= n;
}

// The error kinds after which inflation is retried from the other offset.
template <typename F, typename Result>
bool TryInflate(F&& attempt, Result& result, std::exception_ptr& error) {
    try {
        result = attempt();
        return true;
    } catch (const InvalidDataException&) {
        error = std::current_exception();
    } catch (const IOException&) {
        error = std::current_exception();
    } catch (const NotSupportedException&) {
        error = std::current_exception();
    } catch (const ArgumentException&) {
        error = std::current_exception();
    } catch (const InvalidOperationException&) {
        error = std::current_exception();
    }
    return false;
}

}  // namespace

namespace {

// Inflates data[start..] into the windows `window(produced, room)` hands out
// (room bytes at the given position; the window may lower room) and returns
// the bytes produced. Stops at the end of the deflate stream or of the input.
template <typename Window>
size_t InflateInto(std::span<const uint8_t> data, size_t start, size_t limit, Window&& window, bool* cut = nullptr) {
    if (start > data.size()) throw ArgumentOutOfRangeException("offset");
    z_stream& s = Inflater();
    const uint8_t* next = data.data() + start;
    size_t remaining = data.size() - start;
    size_t produced = 0;
    for (;;) {
        Refill(s, next, remaining);
        // Room for at most one byte past the limit, so an overflow is seen
        // without decoding further.
        if (produced > limit) ThrowStreamTooLong();
        size_t room = std::min<size_t>(kChunk, limit - produced + 1);
        s.next_out = window(produced, room);
        if (room == 0) throw InvalidOperationException("Inflation was given no room.");
        s.avail_out = static_cast<uInt>(room);
        int rc = inflate(&s, Z_NO_FLUSH);
        size_t got = room - s.avail_out;
        produced += got;
        if (produced > limit) {
            // Cut: the first `limit` bytes are the answer.
            if (!cut) ThrowStreamTooLong();
            *cut = true;
            return limit;
        }
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) {
            if (got == 0 && s.avail_in == 0 && remaining == 0) break;
            continue;
        }
        if (rc == Z_BUF_ERROR) {
            // No progress possible: the input is used up (truncated stream).
            if (s.avail_in == 0 && remaining == 0) break;
            continue;
        }
        if (rc == Z_DATA_ERROR) throw InvalidDataException(kDataErrorMessage);
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        throw IOException("The underlying compression routine returned an unexpected error code.");
    }
    return produced;
}

// Inflation from offset 2 when the first byte names the deflate method, else
// from 0, retried once from the other offset; the first attempt's error
// stands when both fail.
template <typename Result, typename Attempt>
Result InflateEitherOffset(std::span<const uint8_t> data, Attempt&& attempt) {
    const size_t first = data.size() >= 2 && (data[0] & 0x0F) == 8 ? 2 : 0;
    const size_t second = first == 2 ? 0 : 2;
    Result result{};
    std::exception_ptr firstError;
    if (TryInflate([&] { return attempt(first); }, result, firstError)) return result;
    if (data.size() > second) {
        std::exception_ptr retryError;
        if (TryInflate([&] { return attempt(second); }, result, retryError)) return result;
    }
    try {
        std::rethrow_exception(firstError);
    } catch (const InvalidDataException&) {
        throw;
    } catch (const Exception& e) {
        throw InvalidDataException(u"FlateDecode failed: " + e.Message());
    }
}

}  // namespace

namespace {

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Output room for the one-call inflation, per input byte, and at most. A
// stream that inflates further (images of few colours, say) or is larger
// goes the zlib way, whose scratch grows as it always has: a second try in
// a larger buffer would touch fresh pages, which cost more here than
// inflating again.
constexpr size_t kWholeRatio = 8;
constexpr size_t kWholeRoom = 1024 * 1024;

// A complete deflate stream inflated in one call; none when the data is
// not one (damaged, truncated), inflates past the room or past the limit:
// zlib then reads what it can and reports as it does. A complete stream
// inflates to the same bytes either way.
std::optional<Bytes> InflateWhole(std::span<const uint8_t> in, size_t limit) {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor;
    // Made once at its full size and kept: only the pages written become
    // resident, and freeing a block this large would move malloc's mmap
    // threshold for the rest of the run.
    thread_local std::unique_ptr<uint8_t[]> buffer;
    if (in.size() > kWholeRoom / kWholeRatio) return std::nullopt;
    if (!decompressor) decompressor.reset(libdeflate_alloc_decompressor());
    if (!decompressor) return std::nullopt;
    const size_t room =
        std::min({limit < SIZE_MAX ? limit + 1 : limit, std::max(kChunk, in.size() * kWholeRatio), kWholeRoom});
    if (!buffer) buffer.reset(new uint8_t[kWholeRoom]);
    size_t used = 0, produced = 0;
    if (libdeflate_deflate_decompress_ex(decompressor.get(), in.data(), in.size(), buffer.get(), room, &used,
                                         &produced) != LIBDEFLATE_SUCCESS ||
        produced > limit)
        return std::nullopt;
    return Bytes(buffer.get(), buffer.get() + produced);
}

}  // namespace

Bytes FlateCodec::InflateRaw(std::span<const uint8_t> data, size_t start, size_t limit) {
    if (start <= data.size()) {
        if (std::optional<Bytes> whole = InflateWhole(data.subspan(start), limit)) return std::move(*whole);
    }
    ScratchUse use;
    Scratch& scratch = *use;
    Output output(scratch);
    const size_t produced = InflateInto(data, start, limit,
                                        [&output](size_t at, size_t& room) { return output.Window(at, room); });
    return output.Take(produced);
}

Bytes FlateCodec::InflatePrefix(std::span<const uint8_t> data, size_t limit, bool& cut) {
    cut = false;
    return InflateEitherOffset<Bytes>(data, [&](size_t start) {
        if (start <= data.size()) {
            if (std::optional<Bytes> whole = InflateWhole(data.subspan(start), limit)) return std::move(*whole);
        }
        bool attemptCut = false;
        ScratchUse use;
        Output output(*use);
        const size_t produced = InflateInto(
            data, start, limit, [&output](size_t at, size_t& room) { return output.Window(at, room); }, &attemptCut);
        cut = attemptCut;
        return output.Take(produced);
    });
}

Bytes FlateCodec::Inflate(std::span<const uint8_t> data, size_t limit) {
    return InflateEitherOffset<Bytes>(data, [&](size_t start) { return InflateRaw(data, start, limit); });
}

size_t FlateCodec::InflatedSize(std::span<const uint8_t> data, size_t limit) {
    auto scratch = std::make_unique<uint8_t[]>(kChunk);
    return InflateEitherOffset<size_t>(data, [&](size_t start) {
        return InflateInto(data, start, limit, [&scratch](size_t, size_t&) { return scratch.get(); });
    });
}

Bytes FlateCodec::Deflate(std::span<const uint8_t> data) { return Deflate(data, 6); }

Bytes FlateCodec::Deflate(std::span<const uint8_t> data, int level) {
    if (level < 1 || level > 9) throw ArgumentOutOfRangeException("level");
    z_stream& s = Deflater(level);
    ScratchUse use;
    Output output(*use);
    // The header names the level's class and makes 0x78xx a multiple of 31.
    const int levelClass = level == 1 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    uint8_t header[2] = {0x78, static_cast<uint8_t>(levelClass << 6)};
    header[1] = static_cast<uint8_t>(header[1] + 31 - (0x7800 + header[1]) % 31);
    output.Put(0, header, 2);
    size_t used = 2;
    const uint8_t* next = data.data();
    size_t remaining = data.size();
    for (;;) {
        Refill(s, next, remaining);
        int flush = remaining == 0 ? Z_FINISH : Z_NO_FLUSH;
        size_t room = kChunk;
        s.next_out = output.Window(used, room);
        s.avail_out = static_cast<uInt>(room);
        int rc = deflate(&s, flush);
        used += room - s.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw IOException("The underlying compression routine returned an unexpected error code.");
    }
    const uint32_t adler = Adler32(data);
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                                static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
    output.Put(used, trailer, 4);
    return output.Take(used + 4);
}

struct FlateEncoder::State {
    z_stream Stream{};
    bool Ready = false;
    Sink Out;
    uint32_t Adler = 1;
    std::unique_ptr<uint8_t[]> Buffer{new uint8_t[kChunk]};
    ~State() {
        if (Ready) deflateEnd(&Stream);
    }
};

FlateEncoder::FlateEncoder(int level, Sink sink) : state_(std::make_unique<State>()) {
    if (level < 1 || level > 9) throw ArgumentOutOfRangeException("level");
    // The parameters Deflate's stream is set up with, so the same bytes.
    if (int rc = deflateInit2(&state_->Stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); rc != Z_OK)
        ThrowInitFailed(rc);
    state_->Ready = true;
    state_->Out = std::move(sink);
    const int levelClass = level == 1 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    uint8_t header[2] = {0x78, static_cast<uint8_t>(levelClass << 6)};
    header[1] = static_cast<uint8_t>(header[1] + 31 - (0x7800 + header[1]) % 31);
    state_->Out(std::span<const uint8_t>(header, 2));
}

FlateEncoder::~FlateEncoder() = default;

void FlateEncoder::Run(std::span<const uint8_t> data, bool finish) {
    z_stream& s = state_->Stream;
    const uint8_t* next = data.data();
    size_t remaining = data.size();
    for (;;) {
        Refill(s, next, remaining);
        const int flush = finish && remaining == 0 ? Z_FINISH : Z_NO_FLUSH;
        s.next_out = state_->Buffer.get();
        s.avail_out = static_cast<uInt>(kChunk);
        const int rc = deflate(&s, flush);
        const size_t made = kChunk - s.avail_out;
        if (made) state_->Out(std::span<const uint8_t>(state_->Buffer.get(), made));
        if (rc == Z_STREAM_END) return;
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw IOException("The underlying compression routine returned an unexpected error code.");
        // Without finishing, done once the input is taken and the output
        // did not fill the buffer (nothing is left waiting for room).
        if (!finish && s.avail_in == 0 && remaining == 0 && s.avail_out != 0) return;
    }
}

void FlateEncoder::Write(std::span<const uint8_t> data) {
    if (data.empty()) return;
    state_->Adler = libdeflate_adler32(static_cast<uint32_t>(state_->Adler), data.data(), data.size());
    Run(data, false);
}

void FlateEncoder::Finish() {
    Run({}, true);
    const auto adler = static_cast<uint32_t>(state_->Adler);
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                                static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
    state_->Out(std::span<const uint8_t>(trailer, 4));
}

struct FlateDecoder::State {
    z_stream Stream{};
    bool Ready = false;
    ~State() {
        if (Ready) inflateEnd(&Stream);
    }
};

FlateDecoder::FlateDecoder() : state_(std::make_unique<State>()) {
    if (int rc = inflateInit2(&state_->Stream, -15); rc != Z_OK) ThrowInitFailed(rc);
    state_->Ready = true;
}

FlateDecoder::~FlateDecoder() = default;

size_t FlateDecoder::Run(std::span<const uint8_t> in, size_t& used, std::span<uint8_t> out) {
    used = 0;
    if (ended_ || out.empty()) return 0;
    z_stream& s = state_->Stream;
    // zlib counts in 32 bits: longer spans are taken in part.
    const auto inSize = static_cast<uInt>(std::min<size_t>(in.size(), UINT_MAX));
    const auto outSize = static_cast<uInt>(std::min<size_t>(out.size(), UINT_MAX));
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = inSize;
    s.next_out = out.data();
    s.avail_out = outSize;
    const int rc = inflate(&s, Z_NO_FLUSH);
    used = inSize - s.avail_in;
    const size_t made = outSize - s.avail_out;
    s.next_in = nullptr;
    s.avail_in = 0;
    if (rc == Z_STREAM_END) ended_ = true;
    else if (rc == Z_DATA_ERROR) throw InvalidDataException(kDataErrorMessage);
    else if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    else if (rc != Z_OK && rc != Z_BUF_ERROR)
        throw IOException("The underlying compression routine returned an unexpected error code.");
    return made;
}

uint32_t FlateCodec::Adler32(std::span<const uint8_t> data) {
    // libdeflate's (the same sum as zlib's, in vector steps), fed in pieces
    // its length type can hold.
    uint32_t sum = 1;
    const uint8_t* next = data.data();
    size_t remaining = data.size();
    while (remaining > 0) {
        const size_t piece = std::min<size_t>(remaining, size_t{1} << 30);
        sum = libdeflate_adler32(sum, next, piece);
        next += piece;
        remaining -= piece;
    }
    return sum;
}

}  // namespace Vorn::Pagewright::Engine
