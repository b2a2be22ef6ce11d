#pragma once

// File access and path rules. Paths are UTF-8 text as the command line gives
// them; '/' is the only separator. Failures raise the tool's I/O kinds with
// the absolute path in the message:
//   missing file                 FileNotFoundException "Could not find file '…'."
//   missing folder on the path   DirectoryNotFoundException "Could not find a part of the path '…'."
//   permission denied, or a
//   folder where a file belongs  UnauthorizedAccessException "Access to the path '…' is denied."
//   anything else                IOException "<system error text> : '…'"
// An empty path is an ArgumentException "The value cannot be an empty string."
// (parameter path).

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/support/Bytes.h"
#include "core/support/InputBytes.h"

namespace Vorn::Pagewright::FileIO {

// The whole file. Files of 2 GiB or more raise IOException.
Bytes ReadAllBytes(const std::string& path);
// The whole file as an input: a read-only private mapping for a regular
// file of kMapThreshold bytes or more, else (small files, pipes and devices,
// or a mapping that fails) the bytes read as ReadAllBytes reads them, with
// its errors. A mapped file shortened by another process while it is read
// ends the process (SIGBUS), as it does for any reader that maps its input;
// writing in place over a file mapped here first gives the mapping its own
// copy of the pages, so this process never truncates what it maps.
InputBytes ReadInput(const std::string& path);
inline constexpr int64_t kMapThreshold = 64 * 1024;

// Bytes of a mapped input used once (copied out, hashed, written) are read
// from the file by range, in pieces of kRangeReadPiece bytes, once the input
// prefers ranges (InputBytes::PreferRanges), so that the mapping's pages stay
// untouched; otherwise they are read where they are.
inline constexpr size_t kRangeReadPiece = 64 * 1024;
// Hands bytes to `use` in order: as they are, or in pieces read by range.
void ReadThrough(std::span<const uint8_t> bytes, const std::function<void(std::span<const uint8_t>)>& use);
// A copy of bytes, read by range under the same rule.
Bytes CopyOut(std::span<const uint8_t> bytes);
// Bytes of a mapped input read once and done with: the pages wholly inside
// them leave this process's memory (read again from the file if touched
// again). Nothing for bytes held in memory.
void ReleaseMapped(std::span<const uint8_t> bytes);
// The bytes lie in a mapped input that prefers ranges: ReadThrough and
// CopyOut read them from the file.
bool IsReadByRange(std::span<const uint8_t> bytes);

// Writes the bytes as the whole file: into a temporary file beside it that
// replaces it when complete (it keeps an existing file's permissions; a new
// one gets those open() gives). Nothing is left behind on failure.
void WriteAllBytes(const std::string& path, std::span<const uint8_t> bytes);
inline void WriteAllBytes(const std::string& path, const Bytes& bytes) {
    WriteAllBytes(path, std::span<const uint8_t>(bytes.data(), bytes.size()));
}
inline void WriteAllBytes(const std::string& path, const InputBytes& bytes) { WriteAllBytes(path, bytes.Span()); }
// The parts one after the other, as one file.
void WriteAllBytes(const std::string& path, std::initializer_list<std::span<const uint8_t>> parts);
// PDF syntax text or UTF-8 text, one byte per char.
void WriteAllBytes(const std::string& path, std::string_view bytes);

// Writes the bytes as a new regular file under a name the system chose in
// a folder: whatever is found under that name (a link planted there among
// them) is replaced, never followed. The bytes go to a temporary file beside
// it that is renamed over the name; a folder that takes no temporary file
// gets the file created without following a link. Errors as WriteAllBytes.
void WriteNewFile(const std::string& path, std::span<const uint8_t> bytes);

// A file written piece by piece under the rules of WriteAllBytes: the pieces
// go to a temporary file beside the output that replaces it at Commit. An
// output that cannot be written that way (no file can be created beside it,
// or it is not a regular file) is held in memory and written in place at
// Commit, as WriteAllBytes does (a missing folder raises its error there).
// The output is opened at the first Write, so the errors of an output that
// exists but may not be written come then (at Commit when nothing was
// written before).
// Destroyed without Commit, it leaves nothing behind and the output as it was.
class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(std::span<const uint8_t> data);
    void Commit();

private:
    void Open();

    std::string path_;
    std::string full_;
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    bool opened_ = false;
    bool inPlace_ = false;
    bool committed_ = false;
    Bytes held_;
};

// An unnamed temporary file (in $TMPDIR, else /tmp) for data a writer keeps
// until its end instead of in memory; it is gone once closed. Created at the
// first Append; errors are the IOException kinds of the folder.
class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    void Append(std::span<const uint8_t> data);
    size_t Size() const { return size_; }
    // Copies n bytes from offset (within Size()) to out.
    void ReadAt(size_t offset, uint8_t* out, size_t n) const;

private:
    int fd_ = -1;
    size_t size_ = 0;
    std::string folder_;
};

// Deletes a file; a file that is not there is no error (a missing folder is).
void DeleteFile(const std::string& path);

// True for anything present that is not a folder (a dangling symbolic link
// counts). Never raises; an empty path or one ending in '/' gives false.
bool FileExists(const std::string& path);
// True for a folder (or a link to one). Never raises.
bool DirectoryExists(const std::string& path);

// Creates the folder and any missing parents; an existing folder is no error.
// A file in the way raises IOException "The file '…' already exists.".
void CreateDirectory(const std::string& path);

// Path composition.
bool IsPathRooted(std::string_view path);
// b when it is rooted or a is empty, a when b is empty, else a and b joined by
// one '/' (none added when a already ends with one).
std::string CombinePath(std::string_view a, std::string_view b);
// The part after the last '/'.
std::string GetFileName(std::string_view path);
// The file name without its last extension ("report.final.pdf" gives
// "report.final", ".profile" gives "").
std::string GetFileNameWithoutExtension(std::string_view path);
// The last extension with its dot (".pdf"), or "" when the file name has none
// or ends with a dot.
std::string GetExtension(std::string_view path);
// The folder part without trailing separators, repeated separators collapsed:
// "a/b" gives "a", "/a" gives "/", and a bare name, "" or "/" give "".
std::string GetDirectoryName(std::string_view path);
// Absolute form against the working folder with "." and ".." resolved and
// repeated separators collapsed; a trailing '/' is kept. Symbolic links are
// not resolved. ArgumentException for an empty path or one holding NUL.
std::string GetFullPath(std::string_view path);

}  // namespace Vorn::Pagewright::FileIO
