#include "core/support/FileIO.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/support/Exceptions.h"
#include "core/support/Limits.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::FileIO {

namespace {

using Limits::kMaxFileLength;

std::u16string Quoted(const std::string& path) { return u"'" + Text::Utf8Decode(path) + u"'"; }

std::string ErrorText(int err) {
    char buf[256];
    // GNU strerror_r returns a pointer that may or may not be buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return text ? std::string(text) : std::string("Unknown error");
}

[[noreturn]] void ThrowAccessDenied(const std::string& fullPath) {
    throw UnauthorizedAccessException(u"Access to the path " + Quoted(fullPath) + u" is denied.");
}

[[noreturn]] void ThrowDirectoryNotFound(const std::string& fullPath) {
    throw DirectoryNotFoundException(u"Could not find a part of the path " + Quoted(fullPath) +
                                     u".");
}

// Raises the kind that matches errno. `missingIsDirectory` says whether ENOENT
// blames a folder on the path rather than the file itself.
[[noreturn]] void ThrowForErrno(int err, const std::string& fullPath, bool missingIsDirectory) {
    switch (err) {
        case ENOENT:
            if (missingIsDirectory) ThrowDirectoryNotFound(fullPath);
            throw FileNotFoundException(u"Could not find file " + Quoted(fullPath) + u".");
        case EACCES:
        case EBADF:
        case EPERM:
        case EISDIR:
            ThrowAccessDenied(fullPath);
        case ENAMETOOLONG:
            throw IOException(u"The path " + Quoted(fullPath) +
                              u" is too long, or a component of the specified path is too long.");
        case EWOULDBLOCK:
            throw IOException(u"The process cannot access the file " + Quoted(fullPath) +
                              u" because it is being used by another process.");
        case EEXIST:
            throw IOException(u"The file " + Quoted(fullPath) + u" already exists.");
        default:
            throw IOException(Text::Utf8Decode(ErrorText(err)) + u" : " + Quoted(fullPath));
    }
}

void CheckPath(const std::string& path) {
    if (path.empty()) throw ArgumentException("The value cannot be an empty string.", "path");
}

bool StatPath(const std::string& path, struct stat& st) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    return ::stat(path.c_str(), &st) == 0;
}

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Closes on scope exit (errors of a read-only descriptor are of no interest).
struct FdGuard {
    int fd;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
};

using Parts = std::initializer_list<std::span<const uint8_t>>;

// Writes the bytes to fd; errors name `full`.
void WriteRaw(int fd, std::span<const uint8_t> part, const std::string& full) {
    size_t done = 0;
    while (done < part.size()) {
        ssize_t n = ::write(fd, part.data() + done, part.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowForErrno(errno, full, true);
        }
        done += static_cast<size_t>(n);
    }
}

// WriteRaw, with bytes of a file mapping read from the file by range.
void WriteSpan(int fd, std::span<const uint8_t> part, const std::string& full);

// Writes every part to fd; errors name `full`.
void WriteParts(int fd, Parts parts, const std::string& full) {
    // Bytes of a mapped input that prefers ranges are read from the file in
    // pieces (ReadThrough): written from the mapping, each of its pages
    // would be faulted into this process.
    for (const std::span<const uint8_t> part : parts)
        ReadThrough(part, [&](std::span<const uint8_t> piece) { WriteSpan(fd, piece, full); });
}

// A read-only private mapping of a whole file, listed while it lives so
// that an in-place write over the file can detach it first.
// It keeps the file open to read ranges of it without faulting the
// mapping's pages in (each fault maps the page-cache pages around it too).
class Mapping : public RangeReader {
public:
    Mapping(void* address, size_t length, dev_t device, ino_t inode, int fd)
        : address_(address), length_(length), device_(device), inode_(inode), fd_(fd) {
        std::lock_guard lock(Mutex());
        Live().push_back(this);
    }
    ~Mapping() override {
        {
            std::lock_guard lock(Mutex());
            std::erase(Live(), this);
        }
        ::munmap(address_, length_);
        if (fd_ >= 0) ::close(fd_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    const uint8_t* Data() const { return static_cast<const uint8_t*>(address_); }

    // Once detached the file may hold other bytes: the mapping's copy
    // answers then.
    bool ReadAt(size_t offset, uint8_t* out, size_t n) const override {
        if (detached_.load(std::memory_order_acquire) || fd_ < 0 || offset > length_ || n > length_ - offset)
            return false;
        size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

    void PreferRanges() const override { preferRanges_.store(true, std::memory_order_release); }

    // The live, not detached mapping holding all of bytes, or null.
    static const Mapping* Containing(std::span<const uint8_t> bytes) {
        std::lock_guard lock(Mutex());
        for (const Mapping* m : Live()) {
            const uint8_t* base = m->Data();
            if (bytes.data() >= base && bytes.data() + bytes.size() <= base + m->length_)
                return m->detached_.load(std::memory_order_acquire) ? nullptr : m;
        }
        return nullptr;
    }

    // The live, not detached mapping holding all of bytes that prefers
    // ranges, or null.
    static const Mapping* Holding(std::span<const uint8_t> bytes) {
        std::lock_guard lock(Mutex());
        for (const Mapping* m : Live()) {
            const uint8_t* base = m->Data();
            if (bytes.data() >= base && bytes.data() + bytes.size() <= base + m->length_)
                return m->preferRanges_.load(std::memory_order_acquire) &&
                               !m->detached_.load(std::memory_order_acquire)
                           ? m
                           : nullptr;
        }
        return nullptr;
    }

    // Gives back the pages wholly inside bytes, where a live mapping that is
    // not detached holds them: a later read faults them in again from the
    // file (a detached mapping's pages are its only copy and stay).
    static void Release(std::span<const uint8_t> bytes) {
        std::lock_guard lock(Mutex());
        for (const Mapping* m : Live()) {
            const uint8_t* base = m->Data();
            if (bytes.data() < base || bytes.data() + bytes.size() > base + m->length_) continue;
            if (m->detached_.load(std::memory_order_acquire)) return;
            const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
            const auto from = (reinterpret_cast<uintptr_t>(bytes.data()) + page - 1) / page * page;
            const auto to = reinterpret_cast<uintptr_t>(bytes.data() + bytes.size()) / page * page;
            if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
            return;
        }
    }

    // Gives every mapping of the file its own copy of the bytes, so that
    // truncating or rewriting the file leaves the bytes already mapped as
    // they were. The copy is anonymous memory moved over the mapping: the
    // private copies a write to each page would make are not enough, as
    // truncating a file drops those too.
    static void DetachAll(dev_t device, ino_t inode) {
        std::lock_guard lock(Mutex());
        for (Mapping* m : Live()) {
            if (m->device_ != device || m->inode_ != inode || m->detached_) continue;
            void* copy = ::mmap(nullptr, m->length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (copy == MAP_FAILED) continue;
            std::memcpy(copy, m->address_, m->length_);
            if (::mremap(copy, m->length_, m->length_, MREMAP_MAYMOVE | MREMAP_FIXED, m->address_) == MAP_FAILED) {
                ::munmap(copy, m->length_);
                continue;
            }
            ::mprotect(m->address_, m->length_, PROT_READ);
            m->detached_.store(true, std::memory_order_release);
        }
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<Mapping*>& Live() {
        static std::vector<Mapping*> live;
        return live;
    }

    void* address_;
    size_t length_;
    dev_t device_;
    ino_t inode_;
    int fd_;
    std::atomic<bool> detached_ = false;
    mutable std::atomic<bool> preferRanges_ = false;
};

// Creates or truncates the file itself and writes into it.
void WriteInPlace(const std::string& full, Parts parts) {
    struct stat existing {};
    if (::stat(full.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        Mapping::DetachAll(existing.st_dev, existing.st_ino);
    int fd = OpenRetrying(full, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // Creating: a missing name can only mean a missing folder.
    if (fd < 0) ThrowForErrno(errno, full, true);
    FdGuard guard{fd};
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) ThrowAccessDenied(full);
    WriteParts(fd, parts, full);
    guard.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) ThrowForErrno(errno, full, true);
}

// A new file beside `target` (same folder, hidden name), created as open()
// creates files; -1 with errno set when the folder takes none.
int CreateTemporary(const std::string& target, std::string& name) {
    static uint64_t counter = 0;
    const std::string base = GetDirectoryName(target) + "/." + GetFileName(target) + ".tmp";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = base + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        int fd = OpenRetrying(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

// The bytes go to a temporary file in the output's folder that is renamed
// over the output when complete, so a failure never leaves part of a file
// and an output that is also the input stays whole until replaced. The
// errors are those of opening the output itself. Where no file can be
// created beside it (a folder without write access), and for outputs that
// are not regular files (devices, pipes), the output is written in place.
ScratchFile::~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
}

void ScratchFile::Append(std::span<const uint8_t> data) {
    if (fd_ < 0) {
        const char* tmp = std::getenv("TMPDIR");
        folder_ = GetFullPath(tmp && *tmp ? std::string(tmp) : std::string("/tmp"));
        fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            // A file system without unnamed files: a named one, unlinked now.
            std::string name = folder_ + "/.vorn-scratch-XXXXXX";
            fd_ = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd_ < 0) ThrowForErrno(errno, folder_, true);
            ::unlink(name.c_str());
        }
    }
    WriteRaw(fd_, data, folder_);
    size_ += data.size();
}

void ScratchFile::ReadAt(size_t offset, uint8_t* out, size_t n) const {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ThrowForErrno(errno, folder_, true);
        if (got == 0) throw EndOfStreamException("Unable to read beyond the end of the stream.");
        done += static_cast<size_t>(got);
    }
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::Open() {
    opened_ = true;
    CheckPath(path_);
    full_ = GetFullPath(path_);
    target_ = full_;
    struct stat st {};
    bool exists = false;
    if (::stat(full_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            inPlace_ = true;
            return;
        }
        exists = true;
        // An output reached through a link replaces the file linked to.
        struct stat link {};
        if (::lstat(full_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char* resolved = ::realpath(full_.c_str(), nullptr);
            if (!resolved) {
                inPlace_ = true;
                return;
            }
            target_ = resolved;
            ::free(resolved);
        }
        // An output we may not write stays as it is, with the error opening
        // it for writing gives.
        int probe = OpenRetrying(target_, O_WRONLY | O_CLOEXEC);
        if (probe < 0) ThrowForErrno(errno, full_, true);
        ::close(probe);
    } else if (errno != ENOENT || !DirectoryExists(GetDirectoryName(full_))) {
        inPlace_ = true;
        return;
    }

    fd_ = CreateTemporary(target_, temporary_);
    if (fd_ < 0) {
        temporary_.clear();
        inPlace_ = true;
        return;
    }
    if (exists) {
        // The output keeps its permissions and, where allowed, its owners
        // (otherwise the writer owns the new file).
        if (::fchown(fd_, st.st_uid, st.st_gid) != 0) errno = 0;
        if (::fchmod(fd_, st.st_mode & 07777) != 0) errno = 0;
    }
}

void OutputFile::Write(std::span<const uint8_t> data) {
    if (committed_) throw InvalidOperationException("The file has already been written.");
    if (!opened_) Open();
    if (inPlace_) {
        held_.insert(held_.end(), data.begin(), data.end());
        return;
    }
    WriteParts(fd_, {data}, full_);
}

void OutputFile::Commit() {
    if (committed_) throw InvalidOperationException("The file has already been written.");
    if (!opened_) Open();
    if (inPlace_) {
        WriteInPlace(full_, {held_});
        committed_ = true;
        return;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) ThrowForErrno(errno, full_, true);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) ThrowForErrno(errno, full_, true);
    committed_ = true;
}

namespace {

void WriteData(const std::string& path, Parts parts) {
    OutputFile file(path);
    for (const std::span<const uint8_t> part : parts) file.Write(part);
    file.Commit();
}

}  // namespace

namespace {

// Opens a file for reading; errors as ReadAllBytes gives them.
int OpenForReading(const std::string& full, struct stat& st) {
    int fd = OpenRetrying(full, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        // A missing name blames the file when its folder is there.
        bool dirMissing = err == ENOENT && !DirectoryExists(GetDirectoryName(full));
        ThrowForErrno(err, full, dirMissing);
    }
    FdGuard guard{fd};
    if (::fstat(fd, &st) != 0) ThrowForErrno(errno, full, false);
    // Named as what it is: a folder given where a file is read.
    if (S_ISDIR(st.st_mode)) throw UnauthorizedAccessException(u"The path " + Quoted(full) + u" is a directory.");
    guard.fd = -1;
    return fd;
}

[[noreturn]] void ThrowTooLong() {
    throw IOException(
        "The file is too long. This operation is currently limited to supporting files less "
        "than 2 gigabytes in size.");
}

Bytes ReadOpened(int fd, const struct stat& st, const std::string& full) {
    Bytes out;
    if (S_ISREG(st.st_mode)) {
        if (st.st_size > kMaxFileLength) ThrowTooLong();
        if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    }
    // Read to the end whatever the size said: the file may change while it is
    // read, and special files report size 0.
    std::vector<uint8_t> chunk(64 * 1024);
    for (;;) {
        size_t want = chunk.size();
        if (out.capacity() > out.size()) want = out.capacity() - out.size();
        if (want > chunk.size()) want = chunk.size();
        ssize_t n = ::read(fd, chunk.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowForErrno(errno, full, false);
        }
        if (n == 0) break;
        if (static_cast<int64_t>(out.size()) + n > kMaxFileLength) ThrowTooLong();
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
    return out;
}

}  // namespace

Bytes ReadAllBytes(const std::string& path) {
    CheckPath(path);
    std::string full = GetFullPath(path);
    struct stat st {};
    FdGuard guard{OpenForReading(full, st)};
    return ReadOpened(guard.fd, st, full);
}

namespace {

// A copy of a mapped input goes through a buffer read from the file by
// range: writing straight from the mapping would fault the whole input into
// this process (resident as long as the mapping lives).
void WriteSpan(int fd, std::span<const uint8_t> part, const std::string& full) {
    const Mapping* mapping = part.size() > kRangeReadPiece ? Mapping::Containing(part) : nullptr;
    if (!mapping) return WriteRaw(fd, part, full);
    const size_t offset = static_cast<size_t>(part.data() - mapping->Data());
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[kRangeReadPiece]);
    for (size_t done = 0; done < part.size();) {
        const size_t n = std::min(kRangeReadPiece, part.size() - done);
        if (mapping->ReadAt(offset + done, piece.get(), n))
            WriteRaw(fd, std::span<const uint8_t>(piece.get(), n), full);
        else
            WriteRaw(fd, part.subspan(done, n), full);
        done += n;
    }
}

}  // namespace

InputBytes ReadInput(const std::string& path) {
    CheckPath(path);
    std::string full = GetFullPath(path);
    struct stat st {};
    FdGuard guard{OpenForReading(full, st)};
    if (S_ISREG(st.st_mode) && st.st_size > kMaxFileLength) ThrowTooLong();
    if (S_ISREG(st.st_mode) && st.st_size >= kMapThreshold) {
        const auto length = static_cast<size_t>(st.st_size);
        void* address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, guard.fd, 0);
        if (address != MAP_FAILED) {
            auto mapping = std::make_shared<Mapping>(address, length, st.st_dev, st.st_ino, guard.fd);
            guard.fd = -1;  // the mapping keeps it
            const uint8_t* data = mapping->Data();
            const RangeReader* ranges = mapping.get();
            return InputBytes(std::move(mapping), data, length, ranges);
        }
    }
    return InputBytes(ReadOpened(guard.fd, st, full));
}

void ReadThrough(std::span<const uint8_t> bytes, const std::function<void(std::span<const uint8_t>)>& use) {
    const Mapping* mapping = bytes.empty() ? nullptr : Mapping::Holding(bytes);
    if (!mapping) {
        use(bytes);
        return;
    }
    const size_t offset = static_cast<size_t>(bytes.data() - mapping->Data());
    const size_t room = std::min(bytes.size(), kRangeReadPiece);
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[room]);
    for (size_t done = 0; done < bytes.size();) {
        const size_t n = std::min(room, bytes.size() - done);
        if (mapping->ReadAt(offset + done, piece.get(), n))
            use(std::span<const uint8_t>(piece.get(), n));
        else
            use(bytes.subspan(done, n));
        done += n;
    }
}

void ReleaseMapped(std::span<const uint8_t> bytes) {
    if (!bytes.empty()) Mapping::Release(bytes);
}

bool IsReadByRange(std::span<const uint8_t> bytes) { return !bytes.empty() && Mapping::Holding(bytes) != nullptr; }

Bytes CopyOut(std::span<const uint8_t> bytes) {
    const Mapping* mapping = bytes.empty() ? nullptr : Mapping::Holding(bytes);
    if (mapping) {
        Bytes out(bytes.size());
        if (mapping->ReadAt(static_cast<size_t>(bytes.data() - mapping->Data()), out.data(), out.size())) return out;
    }
    return Bytes(bytes.begin(), bytes.end());
}

void WriteAllBytes(const std::string& path, std::span<const uint8_t> bytes) { WriteData(path, {bytes}); }

void WriteAllBytes(const std::string& path, std::initializer_list<std::span<const uint8_t>> parts) {
    WriteData(path, parts);
}

void WriteAllBytes(const std::string& path, std::string_view bytes) {
    WriteData(path, {std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())});
}

void WriteNewFile(const std::string& path, std::span<const uint8_t> bytes) {
    CheckPath(path);
    const std::string full = GetFullPath(path);
    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ThrowAccessDenied(full);
    std::string temporary;
    int fd = CreateTemporary(full, temporary);
    if (fd < 0) {
        temporary.clear();
        fd = OpenRetrying(full, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) ThrowForErrno(errno == ELOOP ? EACCES : errno, full, true);
    }
    struct Cleanup {
        int fd;
        const std::string& temporary;
        bool done = false;
        ~Cleanup() {
            if (fd >= 0) ::close(fd);
            if (!done && !temporary.empty()) ::unlink(temporary.c_str());
        }
    } cleanup{fd, temporary};
    WriteParts(fd, {bytes}, full);
    cleanup.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) ThrowForErrno(errno, full, true);
    if (!temporary.empty() && ::rename(temporary.c_str(), full.c_str()) != 0) ThrowForErrno(errno, full, true);
    cleanup.done = true;
}

void DeleteFile(const std::string& path) {
    CheckPath(path);
    std::string full = GetFullPath(path);
    if (::unlink(full.c_str()) == 0) return;
    int err = errno;
    if (err == ENOENT) {
        if (!DirectoryExists(GetDirectoryName(full))) ThrowDirectoryNotFound(full);
        return;
    }
    ThrowForErrno(err, full, false);
}

bool FileExists(const std::string& path) {
    if (path.empty() || path.back() == '/') return false;
    struct stat st {};
    if (StatPath(path, st)) return !S_ISDIR(st.st_mode);
    // A dangling link is still a file entry.
    if (path.find('\0') != std::string::npos) return false;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

void CreateDirectory(const std::string& path) {
    CheckPath(path);
    std::string full = GetFullPath(path);
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    if (::mkdir(full.c_str(), 0777) == 0) return;
    int err = errno;
    if (err == EEXIST && DirectoryExists(full)) return;
    if (err != ENOENT) ThrowForErrno(err, full, true);
    // Some parents are missing: create them from the top down.
    std::vector<std::string> missing;
    for (std::string p = full; p.size() > 1 && !DirectoryExists(p); p = GetDirectoryName(p))
        missing.push_back(p);
    for (size_t i = missing.size(); i-- > 0;) {
        const std::string& dir = missing[i];
        if (::mkdir(dir.c_str(), 0777) == 0) continue;
        err = errno;
        if (err == EEXIST) {
            if (DirectoryExists(dir)) continue;  // made by someone else meanwhile
            ThrowForErrno(EEXIST, dir, true);     // a file in the way
        }
        ThrowForErrno(err, full, true);
    }
}

bool IsPathRooted(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string CombinePath(std::string_view a, std::string_view b) {
    if (b.empty()) return std::string(a);
    if (a.empty() || IsPathRooted(b)) return std::string(b);
    std::string out(a);
    if (out.back() != '/') out.push_back('/');
    out.append(b);
    return out;
}

std::string GetFileName(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string GetFileNameWithoutExtension(std::string_view path) {
    std::string name = GetFileName(path);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

std::string GetExtension(std::string_view path) {
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] == '.') return i + 1 == path.size() ? std::string() : std::string(path.substr(i));
        if (path[i] == '/') break;
    }
    return {};
}

std::string GetDirectoryName(std::string_view path) {
    size_t root = IsPathRooted(path) ? 1 : 0;
    size_t end = path.size();
    if (end <= root) return {};
    while (end > root && path[--end] != '/') {
    }
    while (end > root && path[end - 1] == '/') --end;
    // Collapse repeated separators in what is left.
    std::string out;
    out.reserve(end);
    for (size_t i = 0; i < end; ++i) {
        if (path[i] == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(path[i]);
    }
    return out;
}

std::string GetFullPath(std::string_view path) {
    if (path.empty()) throw ArgumentException("The value cannot be an empty string.", "path");
    if (path.find('\0') != std::string_view::npos)
        throw ArgumentException("Null character in path.", "path");
    std::string joined;
    if (!IsPathRooted(path)) {
        std::vector<char> buf(4096);
        for (;;) {
            if (::getcwd(buf.data(), buf.size())) break;
            if (errno != ERANGE || buf.size() > (1u << 20))
                throw IOException(Text::Utf8Decode(ErrorText(errno)));
            buf.resize(buf.size() * 2);
        }
        joined = CombinePath(buf.data(), path);
    } else {
        joined = std::string(path);
    }
    bool trailing = joined.size() > 1 && joined.back() == '/';
    std::vector<std::string_view> parts;
    std::string_view rest(joined);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view seg = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(seg);
    }
    std::string out;
    for (auto seg : parts) {
        out.push_back('/');
        out.append(seg);
    }
    if (out.empty() || (trailing && out.back() != '/')) out.push_back('/');
    return out;
}

}  // namespace Vorn::Pagewright::FileIO
