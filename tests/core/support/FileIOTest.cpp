/*
 * Runs the file and path functions against real files in a temporary folder and compares bytes,
 * modes, directory listings and exact error texts. The fixture makes that folder the working
 * folder, so a test can pass a relative path and expect the absolute one in the message. Two rules
 * run through the later tests: an output takes the place of an existing file as a whole where a
 * new file can be made beside it, and is written in place otherwise. In both cases an input mapped
 * earlier from the same name must go on giving its old bytes. The path tests at the plain TEST
 * level work on text and create no files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Text.h"
#include "support/TestSupport.h"
#include "support/ErrorText.h"

using namespace Vorn::Pagewright;

namespace {

using Vorn::Pagewright::Testing::ErrorOf;

// A fresh folder that is also the working folder while the test runs, so
// relative paths can be checked against their absolute form in messages.
class SupportFileIO : public ::testing::Test {
protected:
    // The old working folder is saved before chdir so that TearDown can go back to it. The
    // expected messages are built from dir_ as TempDir() spells it, so that spelling has to agree
    // with the path FileIO derives from the working folder.
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        oldCwd_ = buf;
        dir_ = Testing::TempDir();
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    // The working folder belongs to the whole process; without this step later tests that call
    // getcwd would start in this test's folder.
    void TearDown() override { ASSERT_EQ(chdir(oldCwd_.c_str()), 0); }

    // Joins text only and does not normalize, so rel must come without a leading slash and in the
    // form the message is expected to show.
    std::string Abs(const std::string& rel) const { return dir_ + "/" + rel; }

    std::string dir_;
    std::string oldCwd_;
};

}  // namespace

TEST_F(SupportFileIO, WholeFileRoundTrip) {
    Bytes data;
    // The cast keeps the low eight bits, giving 0, 7, 14 and so on; i = 37 gives 259, stored as 3.
    for (int i = 0; i < 200000; ++i) data.push_back(static_cast<uint8_t>(i * 7));
    FileIO::WriteAllBytes("data.bin", data);
    EXPECT_EQ(FileIO::ReadAllBytes("data.bin"), data);
    EXPECT_EQ(FileIO::ReadAllBytes(Abs("data.bin")), data);
    // Writing again truncates.
    FileIO::WriteAllBytes("data.bin", std::string_view("%PDF\0x", 6));
    // The view was built with an explicit length of 6 because a plain C string would end at the
    // NUL after "%PDF". Exact equality also proves that nothing of the 200000 earlier bytes is
    // left behind the new ones.
    EXPECT_EQ(FileIO::ReadAllBytes("data.bin"), (Bytes{'%', 'P', 'D', 'F', 0, 'x'}));
    // Zero bytes must still create the file, and reading it back gives an empty result instead of
    // an error.
    FileIO::WriteAllBytes("empty", Bytes{});
    EXPECT_TRUE(FileIO::ReadAllBytes("empty").empty());
    EXPECT_TRUE(FileIO::FileExists("empty"));
    // Parts are written one after the other, empty ones included.
    const std::span<const uint8_t> whole(data), none;
    // The parts hold 70000, 0 and 130000 bytes; the middle one is a default span with a null data
    // pointer, which must not end or break the sequence.
    FileIO::WriteAllBytes("parts.bin", {whole.first(70000), none, whole.subspan(70000)});
    EXPECT_EQ(FileIO::ReadAllBytes("parts.bin"), data);
    // Files whose size is not known in advance are read to their end.
    if (FileIO::FileExists("/proc/self/status")) {
        // Files under /proc report a size of 0 although they have content, so a reader that
        // trusted the reported size would return nothing.
        EXPECT_FALSE(FileIO::ReadAllBytes("/proc/self/status").empty());
    }
}

// The table separates failures that look alike: a missing file and a missing folder on the way to
// it give different kinds, and so do reading a folder and writing one. Messages carry the
// normalized path, so "./sub/../missing.pdf" is reported as "missing.pdf" under the test folder.
// Deleting a file that is not there is no error, but deleting inside a missing folder is.
TEST_F(SupportFileIO, ErrorKindsAndMessagesUseTheAbsolutePath) {
    Testing::WriteFile(Abs("file.txt"), std::string("x"));
    ASSERT_EQ(mkdir(Abs("sub").c_str(), 0777), 0);
    const std::string d = dir_;
    struct Case {
        const char* label;
        std::function<void()> action;
        // Text as ErrorOf returns it: the kind, a colon and the message, or "no error" when the
        // action does not throw.
        std::string error;
    } cases[] = {
        {"read missing file", [] { FileIO::ReadAllBytes("missing.pdf"); },
         "FileNotFoundException: Could not find file '" + d + "/missing.pdf'."},
        {"read missing file, dotted path", [] { FileIO::ReadAllBytes("./sub/../missing.pdf"); },
         "FileNotFoundException: Could not find file '" + d + "/missing.pdf'."},
        {"read in missing folder", [] { FileIO::ReadAllBytes("nodir/x.pdf"); },
         "DirectoryNotFoundException: Could not find a part of the path '" + d + "/nodir/x.pdf'."},
        {"write in missing folder", [] { FileIO::WriteAllBytes("nodir/x.pdf", Bytes{1}); },
         "DirectoryNotFoundException: Could not find a part of the path '" + d + "/nodir/x.pdf'."},
        {"read a folder", [] { FileIO::ReadAllBytes("sub"); },
         "UnauthorizedAccessException: The path '" + d + "/sub' is a directory."},
        {"write a folder", [] { FileIO::WriteAllBytes("sub", Bytes{1}); },
         "UnauthorizedAccessException: Access to the path '" + d + "/sub' is denied."},
        {"file used as folder", [] { FileIO::ReadAllBytes("file.txt/x"); },
         "IOException: Not a directory : '" + d + "/file.txt/x'"},
        {"write with a file used as folder", [] { FileIO::WriteAllBytes("file.txt/x", Bytes{1}); },
         "IOException: Not a directory : '" + d + "/file.txt/x'"},
        {"non-ASCII name", [] { FileIO::ReadAllBytes("r\xC3\xA9sum\xC3\xA9.pdf"); },
         "FileNotFoundException: Could not find file '" + d + "/r\xC3\xA9sum\xC3\xA9.pdf'."},
        {"empty path read", [] { FileIO::ReadAllBytes(""); },
         "ArgumentException: The value cannot be an empty string. (Parameter 'path')"},
        {"empty path write", [] { FileIO::WriteAllBytes("", Bytes{}); },
         "ArgumentException: The value cannot be an empty string. (Parameter 'path')"},
        {"NUL in path", [] { FileIO::ReadAllBytes(std::string("a\0b", 3)); },
         "ArgumentException: Null character in path. (Parameter 'path')"},
        {"delete in missing folder", [] { FileIO::DeleteFile("nodir/x"); },
         "DirectoryNotFoundException: Could not find a part of the path '" + d + "/nodir/x'."},
        {"delete missing file", [] { FileIO::DeleteFile("gone"); }, "no error"},
        {"file in the way of a folder", [] { FileIO::CreateDirectory("file.txt"); },
         "IOException: The file '" + d + "/file.txt' already exists."},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ErrorOf(cases[i].action), cases[i].error)
            << "case " << i << " (" << cases[i].label << ")";
}

TEST_F(SupportFileIO, PermissionDenied) {
    // Permission bits do not hold root back, so the denials expected below would not happen.
    if (geteuid() == 0) GTEST_SKIP() << "root is never denied";
    ASSERT_EQ(mkdir(Abs("locked").c_str(), 0777), 0);
    Testing::WriteFile(Abs("secret"), std::string("x"));
    ASSERT_EQ(chmod(Abs("secret").c_str(), 0), 0);
    // Mode 0500 lets the owner list and enter the folder but not add or remove names in it.
    ASSERT_EQ(chmod(Abs("locked").c_str(), 0500), 0);
    EXPECT_EQ(ErrorOf([] { FileIO::ReadAllBytes("secret"); }),
              "UnauthorizedAccessException: Access to the path '" + Abs("secret") + "' is denied.");
    EXPECT_EQ(ErrorOf([] { FileIO::WriteAllBytes("locked/new.pdf", Bytes{1}); }),
              "UnauthorizedAccessException: Access to the path '" + Abs("locked/new.pdf") +
                  "' is denied.");
    // The step that fails is making "locked/a", yet the message names the full path that was asked
    // for.
    EXPECT_EQ(ErrorOf([] { FileIO::CreateDirectory("locked/a/b"); }),
              "UnauthorizedAccessException: Access to the path '" + Abs("locked/a/b") +
                  "' is denied.");
    // A file we may not write stays as it is.
    EXPECT_EQ(ErrorOf([] { FileIO::WriteAllBytes("secret", Bytes{2}); }),
              "UnauthorizedAccessException: Access to the path '" + Abs("secret") + "' is denied.");
    // Read permission has to come back before the content can be checked; 'x' instead of the byte
    // 2 shows that the refused write changed nothing.
    chmod(Abs("secret").c_str(), 0600);
    EXPECT_EQ(FileIO::ReadAllBytes("secret"), (Bytes{'x'}));
    // A writable file in a folder that takes no new files is written in place.
    chmod(Abs("locked").c_str(), 0700);
    // The folder is opened just long enough to place the file, then locked again, so the file
    // itself is writable while no new name can be made next to it.
    Testing::WriteFile(Abs("locked/old.pdf"), std::string("old"));
    chmod(Abs("locked").c_str(), 0500);
    EXPECT_EQ(ErrorOf([] { FileIO::WriteAllBytes("locked/old.pdf", std::string_view("new")); }), "no error");
    EXPECT_EQ(FileIO::ReadAllBytes("locked/old.pdf"), (Bytes{'n', 'e', 'w'}));
    // Files in a folder without write permission cannot be removed, so the permission is given
    // back for a later cleanup.
    chmod(Abs("locked").c_str(), 0700);
}

TEST_F(SupportFileIO, OutputsReplacedWhole) {
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a fixed list.
    const auto entries = [this] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Uses stat, which follows links, and keeps the permission bits along with the set-id and
    // sticky bits. A failed stat gives 0, which matches none of the modes expected here.
    const auto mode = [this](const std::string& name) {
        struct stat st {};
        return stat(Abs(name).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
    };
    // A new file gets the mode open() gives under the umask.
    const mode_t old = umask(027);
    // With the mask 027, a creation mode of 0666 leaves 0666 & ~027 = 0640.
    FileIO::WriteAllBytes("out.pdf", std::string_view("first"));
    // The mask is process-wide state, so it is put back before any check can run.
    umask(old);
    EXPECT_EQ(mode("out.pdf"), 0640u);
    // Writing again replaces the file by a new one: another name for the
    // old file (an input being read, say) keeps the old bytes, and the new
    // file keeps the old one's mode.
    ASSERT_EQ(chmod(Abs("out.pdf").c_str(), 0604), 0);
    // A hard link is a second name for the same file. If the next write truncated that file,
    // "input.pdf" would read "second" as well; it keeps "first" only because "out.pdf" becomes a
    // different file.
    ASSERT_EQ(link(Abs("out.pdf").c_str(), Abs("input.pdf").c_str()), 0);
    FileIO::WriteAllBytes("out.pdf", std::string_view("second"));
    EXPECT_EQ(FileIO::ReadAllBytes("out.pdf"), (Bytes{'s', 'e', 'c', 'o', 'n', 'd'}));
    EXPECT_EQ(FileIO::ReadAllBytes("input.pdf"), (Bytes{'f', 'i', 'r', 's', 't'}));
    // 0604 is an unusual mode chosen by the chmod above; a replacement made with ordinary creation
    // rights would show another one, such as 0644 under the mask 022.
    EXPECT_EQ(mode("out.pdf"), 0604u);
    // Through a symbolic link the linked file is replaced; the link stays.
    ASSERT_EQ(symlink("out.pdf", Abs("link.pdf").c_str()), 0);
    FileIO::WriteAllBytes("link.pdf", std::string_view("third"));
    EXPECT_EQ(FileIO::ReadAllBytes("out.pdf"), (Bytes{'t', 'h', 'i', 'r', 'd'}));
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report a regular file even with the
    // link intact.
    ASSERT_EQ(lstat(Abs("link.pdf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Failures leave nothing behind, and no temporary file stays anywhere.
    ASSERT_EQ(mkdir(Abs("sub").c_str(), 0777), 0);
    // Only the fact of an error matters here; the exact text for writing to a folder is checked in
    // the error table.
    EXPECT_NE(ErrorOf([] { FileIO::WriteAllBytes("sub", Bytes{1}); }), "no error");
    // The listing must match exactly, so a leftover temporary file under any name, hidden ones
    // included, makes this fail.
    EXPECT_EQ(entries(), (std::vector<std::string>{"input.pdf", "link.pdf", "out.pdf", "sub"}));
    // Devices are written in place.
    if (FileIO::FileExists("/dev/null")) { EXPECT_EQ(ErrorOf([] { FileIO::WriteAllBytes("/dev/null", Bytes{1}); }), "no error"); }
}

TEST_F(SupportFileIO, ExistenceTests) {
    Testing::WriteFile(Abs("f"), std::string("x"));
    ASSERT_EQ(mkdir(Abs("d").c_str(), 0777), 0);
    // The target does not exist, yet the table expects FileExists to be true for the link, so the
    // answer does not depend on the target being there. A link to a folder, in contrast, counts as
    // a folder and not as a file.
    ASSERT_EQ(symlink("nowhere", Abs("dangling").c_str()), 0);
    ASSERT_EQ(symlink("d", Abs("dirlink").c_str()), 0);
    struct Case {
        std::string path;
        bool file, directory;
    } cases[] = {
        {"f", true, false},          {Abs("f"), true, false},   {"f/", false, false},
        {"d", false, true},          {"d/", false, true},       {"./d/..", false, true},
        {"dangling", true, false},   {"dirlink", false, true},  {"nothing", false, false},
        {"", false, false},          {std::string("f\0", 2), false, false},
        {"f/x", false, false},
    };
    // Odd paths must give false and not throw: the empty one, "f/" with a slash after a file,
    // "f/x" below a file, and "f" followed by a NUL, which must not be cut short to the existing
    // "f".
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(FileIO::FileExists(cases[i].path), cases[i].file) << "case " << i;
        EXPECT_EQ(FileIO::DirectoryExists(cases[i].path), cases[i].directory) << "case " << i;
    }
}

TEST_F(SupportFileIO, CreateDirectoryMakesParents) {
    // Three levels are made in one call, and the trailing slash does not ask for a further, empty
    // name.
    FileIO::CreateDirectory("a/b/c/");
    EXPECT_TRUE(FileIO::DirectoryExists(Abs("a/b/c")));
    FileIO::CreateDirectory("a/b");  // already there
    // The path reduces to "a/b/d": the double slash and "." drop out, and ".." cancels "c". Only
    // "d" is new.
    FileIO::CreateDirectory(Abs("a//b/./c/../d"));
    EXPECT_TRUE(FileIO::DirectoryExists(Abs("a/b/d")));
    FileIO::WriteAllBytes("a/b/c/out.pdf", Bytes{1, 2});
    EXPECT_EQ(FileIO::ReadAllBytes(Abs("a/b/c/out.pdf")), (Bytes{1, 2}));
    FileIO::DeleteFile("a/b/c/out.pdf");
    EXPECT_FALSE(FileIO::FileExists("a/b/c/out.pdf"));
    Testing::WriteFile(Abs("plain"), std::string("x"));
    // A parent that exists as a regular file is an error of its own kind, not a missing folder.
    EXPECT_EQ(ErrorOf([] { FileIO::CreateDirectory("plain/sub"); }),
              "IOException: Not a directory : '" + Abs("plain/sub") + "'");
    EXPECT_EQ(ErrorOf([] { FileIO::CreateDirectory(""); }),
              "ArgumentException: The value cannot be an empty string. (Parameter 'path')");
}

// Works on text alone. When combining, an absolute second part discards the first, an empty part
// yields the other one, and a slash is added only if the first part does not already end in one.
TEST(SupportFileIOPaths, Composition) {
    struct Case {
        std::string a, b, combined;
    } combine[] = {
        {"out", "page.pdf", "out/page.pdf"}, {"out/", "page.pdf", "out/page.pdf"},
        {"", "page.pdf", "page.pdf"},        {"out", "", "out"},
        {"out", "/abs/p.pdf", "/abs/p.pdf"}, {"/", "x", "/x"},
        {"a\\b", "c", "a\\b/c"},  // a backslash is an ordinary character here
    };
    for (size_t i = 0; i < std::size(combine); ++i)
        EXPECT_EQ(FileIO::CombinePath(combine[i].a, combine[i].b), combine[i].combined)
            << "case " << i;

    // The extension starts at the last dot of the name, so "c.tar.gz" gives "c.tar" and ".gz". A
    // name that starts with its only dot is all extension, and a final dot belongs to neither
    // part. The folder part has runs of slashes collapsed, and is empty both for a bare name and
    // for the root itself.
    struct Parts {
        std::string path, name, stem, ext, dir;
    } parts[] = {
        {"/tmp/report.final.pdf", "report.final.pdf", "report.final", ".pdf", "/tmp"},
        {"report", "report", "report", "", ""},
        {"dir/.profile", ".profile", "", ".profile", "dir"},
        {"dir/name.", "name.", "name", "", "dir"},
        {"a.b/c", "c", "c", "", "a.b"},
        {"/a", "a", "a", "", "/"},
        {"/", "", "", "", ""},
        {"", "", "", "", ""},
        {"a/", "", "", "", "a"},
        {"a//b///c.tar.gz", "c.tar.gz", "c.tar", ".gz", "a/b"},
        {"//a", "a", "a", "", "/"},
    };
    for (size_t i = 0; i < std::size(parts); ++i) {
        EXPECT_EQ(FileIO::GetFileName(parts[i].path), parts[i].name) << "case " << i;
        EXPECT_EQ(FileIO::GetFileNameWithoutExtension(parts[i].path), parts[i].stem)
            << "case " << i;
        EXPECT_EQ(FileIO::GetExtension(parts[i].path), parts[i].ext) << "case " << i;
        EXPECT_EQ(FileIO::GetDirectoryName(parts[i].path), parts[i].dir) << "case " << i;
    }
}

// Normalization rules: ".." at the root stays at the root, a trailing slash is kept ("/a/b/"), but
// a trailing "." goes together with its slash ("/a/b/." becomes "/a/b"). Names that merely begin
// with dots, such as "..." and "..b", are ordinary names.
TEST(SupportFileIOPaths, FullPath) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"/a/b/c", "/a/b/c"},     {"/a/./b/../c", "/a/c"},   {"/a//b", "/a/b"},
        {"/a/b/", "/a/b/"},       {"/..", "/"},              {"/../../x", "/x"},
        {"/a/..", "/"},           {"/a/../", "/"},           {"/", "/"},
        {"/a/b/.", "/a/b"},       {"/a/.../b", "/a/.../b"},  {"/a/..b", "/a/..b"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(FileIO::GetFullPath(cases[i].in), cases[i].out) << "case " << i;
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    std::string cwd = buf;
    // "x" is not created by this test; ".." removes it as text. The root is handled apart because
    // "/" + "/y.pdf" would give a double slash.
    EXPECT_EQ(FileIO::GetFullPath("x/../y.pdf"), (cwd == "/" ? "" : cwd) + "/y.pdf");
    EXPECT_EQ(FileIO::GetFullPath("."), cwd);
    EXPECT_TRUE(FileIO::IsPathRooted("/x"));
    EXPECT_FALSE(FileIO::IsPathRooted("x/"));
}

// The sizes sit on both sides of kMapThreshold to fix the boundary: a file of exactly that size is
// mapped, one byte less is read into a vector. 300001 is odd, so it can't fill whole pages, and
// the end of the last page must not count as data.
TEST_F(SupportFileIO, InputsMappedWhenLargeReadOtherwise) {
    struct Case {
        const char* label;
        size_t size;
        bool mapped;
    } cases[] = {
        {"empty file", 0, false},
        {"small file", 100, false},
        {"one byte under the threshold", static_cast<size_t>(FileIO::kMapThreshold) - 1, false},
        {"at the threshold", static_cast<size_t>(FileIO::kMapThreshold), true},
        {"large, not a whole number of pages", 300001, true},
    };
    for (const Case& c : cases) {
        Bytes data(c.size);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
        FileIO::WriteAllBytes("input.bin", data);
        const InputBytes input = FileIO::ReadInput("input.bin");
        // IsVector() tells the two storage forms apart: true for bytes held in a vector, false for
        // a mapping.
        EXPECT_EQ(input.IsVector(), !c.mapped) << c.label;
        EXPECT_TRUE(input == data) << c.label;
        // A copy shares the storage; it stays readable after the original goes.
        InputBytes copy;
        {
            // The original is destroyed at the end of this block, so the comparison after it fails
            // if the copy merely pointed into storage the original owned alone.
            const InputBytes original = FileIO::ReadInput("input.bin");
            copy = original;
        }
        EXPECT_TRUE(copy == data) << c.label;
        // The bytes as a vector are the same bytes.
        EXPECT_EQ(static_cast<const Bytes&>(input), data) << c.label;
    }
    // Files whose size is not known in advance are read to their end.
    if (FileIO::FileExists("/proc/self/status")) {
        const InputBytes status = FileIO::ReadInput("/proc/self/status");
        // The size reported in advance says nothing about the content, so such a file must take
        // the vector form.
        EXPECT_TRUE(status.IsVector());
        EXPECT_FALSE(status.empty());
    }
    // The errors are those of ReadAllBytes.
    ASSERT_EQ(mkdir(Abs("sub").c_str(), 0777), 0);
    EXPECT_EQ(ErrorOf([] { FileIO::ReadInput("missing.pdf"); }),
              "FileNotFoundException: Could not find file '" + Abs("missing.pdf") + "'.");
    EXPECT_EQ(ErrorOf([] { FileIO::ReadInput("nodir/x.pdf"); }),
              "DirectoryNotFoundException: Could not find a part of the path '" + Abs("nodir/x.pdf") + "'.");
    EXPECT_EQ(ErrorOf([] { FileIO::ReadInput("sub"); }),
              "UnauthorizedAccessException: The path '" + Abs("sub") + "' is a directory.");
    EXPECT_EQ(ErrorOf([] { FileIO::ReadInput(""); }),
              "ArgumentException: The value cannot be an empty string. (Parameter 'path')");
}

// The output replaces the file under the name, while the mapping still refers to the old file,
// which the system keeps until the last use of it ends. Both ways of writing are tried:
// WriteAllBytes, and OutputFile with Write and then Commit.
TEST_F(SupportFileIO, MappedInputKeepsItsBytesWhenTheFileIsRewritten) {
    Bytes data(200000);
    // A period of 251 does not divide a page or block size, so bytes taken from the wrong page
    // would not match by chance.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
    FileIO::WriteAllBytes("in.pdf", data);
    const InputBytes input = FileIO::ReadInput("in.pdf");
    // The test means something only for a mapping; a vector would keep its bytes in any case.
    ASSERT_FALSE(input.IsVector());
    // The output over the input: a shorter file replaces it.
    FileIO::WriteAllBytes("in.pdf", std::string_view("short"));
    EXPECT_EQ(FileIO::ReadAllBytes("in.pdf"), (Bytes{'s', 'h', 'o', 'r', 't'}));
    EXPECT_TRUE(input == data);
    {
        FileIO::OutputFile out("in.pdf");
        // The source is the mapping of the first file, not the five bytes now under the name; the
        // range starts at 1000, off any page boundary.
        out.Write(input.Span().subspan(1000, 4096));
        out.Commit();
    }
    // The end is exclusive: 1000 + 4096 = 5096.
    EXPECT_EQ(FileIO::ReadAllBytes("in.pdf"), Bytes(data.begin() + 1000, data.begin() + 5096));
    EXPECT_TRUE(input == data);
}

TEST_F(SupportFileIO, MappedInputKeepsItsBytesWhenWrittenInPlace) {
    // In place happens where no file can be made beside the output.
    if (geteuid() == 0) GTEST_SKIP() << "root may always create files";
    ASSERT_EQ(mkdir(Abs("ro").c_str(), 0777), 0);
    Bytes data(200000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 241);
    FileIO::WriteAllBytes("ro/in.pdf", data);
    // Locked after the file was written, so the file exists and can be written, but no new file
    // can be made beside it.
    ASSERT_EQ(chmod(Abs("ro").c_str(), 0500), 0);
    const InputBytes input = FileIO::ReadInput("ro/in.pdf");
    ASSERT_FALSE(input.IsVector());
    FileIO::WriteAllBytes("ro/in.pdf", std::string_view("x"));
    // Opened again before the checks, so that a failing one does not leave a folder whose files
    // cannot be deleted.
    ASSERT_EQ(chmod(Abs("ro").c_str(), 0700), 0);
    EXPECT_EQ(FileIO::ReadAllBytes("ro/in.pdf"), (Bytes{'x'}));
    // Past the file's new end: still the bytes mapped (no SIGBUS).
    EXPECT_TRUE(input == data);
}

// The bytes of an input read by range: InputBytes::Read, and ReadThrough
// and CopyOut over spans of it, before and after the input prefers ranges.
std::string RangeReads(const InputBytes& input, size_t at, size_t n) {
    std::string out;
    // The extra 8 bytes keep the buffer non-empty when n is 0. The 0xEE filling shows up in the
    // result if Read claims more bytes than it stored.
    Bytes piece(n + 8, 0xEE);
    const size_t got = input.Read(at, piece.data(), n);
    out.append(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    out += '|';
    // Offset and length are both clamped because subspan must not reach past the end. With 300001
    // bytes, at = 299991 and n = 100 leave a span of 10 bytes.
    const auto span = input.Span().subspan(std::min(at, input.size()), std::min(n, input.size() - std::min(at, input.size())));
    // The callback may run several times for one span; appending piece by piece checks their order
    // and that none is lost or repeated.
    FileIO::ReadThrough(span, [&](std::span<const uint8_t> p) { out.append(p.begin(), p.end()); });
    out += '|';
    const Bytes copy = FileIO::CopyOut(span);
    out.append(copy.begin(), copy.end());
    return out;
}

TEST_F(SupportFileIO, InputsReadByRange) {
    Bytes data(300001);
    // i * 7 alone would repeat after 256 bytes. The term i / 251 shifts the value by 1 or 2 over
    // that distance, so data read at an offset wrong by 256 is noticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    // Builds the text RangeReads should return, with the same part three times because the three
    // ways of reading must agree. A start past the end is clamped and gives three empty parts.
    auto expected = [&](size_t at, size_t n) {
        const size_t from = std::min(at, data.size());
        const std::string part(data.begin() + static_cast<std::ptrdiff_t>(from),
                               data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), from + n)));
        return part + "|" + part + "|" + part;
    };
    struct Case {
        const char* label;
        size_t at;
        size_t n;
    } cases[] = {
        {"start", 0, 100},
        {"inside", 5000, 4096},
        {"several pieces", 1, 3 * FileIO::kRangeReadPiece + 17},
        {"to the end", 300001 - 10, 10},
        {"past the end", 300001 - 10, 100},
        {"at the end", 300001, 5},
        {"nothing", 20, 0},
    };
    FileIO::WriteAllBytes("in.bin", data);
    const InputBytes mapped = FileIO::ReadInput("in.bin");
    ASSERT_TRUE(mapped.ReadsByRange());
    // Built from a vector with no file behind it, so it has nothing to read ranges from and serves
    // as the comparison for the mapped input.
    const InputBytes held(data);
    EXPECT_FALSE(held.ReadsByRange());
    // The first pass has to run without the preference, since nothing in the loop turns it off
    // again once PreferRanges() was called.
    for (int prefer = 0; prefer < 2; ++prefer) {
        if (prefer) mapped.PreferRanges();
        for (const Case& c : cases) {
            EXPECT_EQ(RangeReads(mapped, c.at, c.n), expected(c.at, c.n)) << c.label << " mapped " << prefer;
            EXPECT_EQ(RangeReads(held, c.at, c.n), expected(c.at, c.n)) << c.label << " in memory";
        }
    }
    // Once the file is written over in place (here: a name too long for a
    // temporary file beside it), the mapping's own copy answers, not the file.
    const std::string name = std::string(250, 'r') + ".pdf";
    // The name has 254 characters, one below the usual limit of 255 for a file name, so a longer
    // temporary name made from it does not fit.
    FileIO::WriteAllBytes(name, data);
    const InputBytes input = FileIO::ReadInput(name);
    input.PreferRanges();
    FileIO::WriteAllBytes(name, std::string_view("x"));
    // Confirms that the file really holds one byte now; ranges read from it could no longer give
    // the expected data.
    ASSERT_EQ(FileIO::ReadAllBytes(name), (Bytes{'x'}));
    for (const Case& c : cases) EXPECT_EQ(RangeReads(input, c.at, c.n), expected(c.at, c.n)) << c.label << " detached";
}

TEST_F(SupportFileIO, MappedInputKeepsItsBytesWhenWrittenInPlaceUnderALongName) {
    // No temporary name fits beside a name this long: the output over the
    // input is written in place, after the mapping got its own copy. Unlike
    // the test above this one runs as root too.
    const std::string name = std::string(250, 'n') + ".pdf";
    Bytes data(200000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 239);
    FileIO::WriteAllBytes(name, data);
    const InputBytes input = FileIO::ReadInput(name);
    // Without a mapping the rest would pass trivially, so the test stops here if the file was read
    // into a vector.
    ASSERT_FALSE(input.IsVector());
    FileIO::WriteAllBytes(name, std::string_view("x"));
    ASSERT_EQ(FileIO::ReadAllBytes(name), (Bytes{'x'}));
    // Touches pages that lie beyond the file's new end of one byte, which works only because the
    // mapping no longer depends on the file.
    EXPECT_TRUE(input == data);
}

// An existing output is replaced the same way whether this run read it or
// not: the new bytes under the name, the old ones under any other name of the
// old file and in a mapping of it, its mode kept, a link followed, and no
// other file left.
TEST_F(SupportFileIO, ExistingOutputsReplacedWhetherReadOrNot) {
    // What this run did with the old file before writing: nothing, read it into a vector, or
    // mapped it and kept the mapping.
    enum class Read { None, Whole, Mapped };
    struct Case {
        Read read;
        bool throughLink;
    } cases[] = {{Read::None, false}, {Read::None, true},  {Read::Whole, false},
                 {Read::Whole, true}, {Read::Mapped, false}, {Read::Mapped, true}};
    // The new content is shorter and follows another pattern, so both a leftover tail and
    // unchanged old bytes would be seen.
    Bytes before(300000), after(250000);
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(i % 253);
    for (size_t i = 0; i < after.size(); ++i) after[i] = static_cast<uint8_t>(i % 241 + 7);
    for (size_t c = 0; c < std::size(cases); ++c) {
        // A folder per case lets the listing at the end be compared exactly, without files from
        // earlier cases.
        const std::string folder = Abs("case" + std::to_string(c));
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        const std::string out = folder + "/out.pdf";
        FileIO::WriteAllBytes(out, before);
        ASSERT_EQ(chmod(out.c_str(), 0604), 0);
        ASSERT_EQ(link(out.c_str(), (folder + "/other.pdf").c_str()), 0);
        std::string name = out;
        if (cases[c].throughLink) {
            name = folder + "/link.pdf";
            ASSERT_EQ(symlink("out.pdf", name.c_str()), 0);
        }
        // Lives outside the branch that fills it, so the mapping is still in use while the output
        // is written and can be compared afterwards.
        std::optional<InputBytes> mapped;
        if (cases[c].read == Read::Whole) {
            ASSERT_EQ(FileIO::ReadAllBytes(name), before);
        }
        if (cases[c].read == Read::Mapped) {
            mapped.emplace(FileIO::ReadInput(name));
            ASSERT_FALSE(mapped->IsVector());
        }
        {
            FileIO::OutputFile file(name);
            // Two writes of 1000 and 249000 bytes must end up one after the other. Commit comes
            // last, and the block ends the OutputFile before the results are examined.
            file.Write(std::span<const uint8_t>(after).first(1000));
            file.Write(std::span<const uint8_t>(after).subspan(1000));
            file.Commit();
        }
        // Read through the real name even if the output went through the link, which proves that
        // the target was replaced.
        EXPECT_EQ(FileIO::ReadAllBytes(out), after) << "case " << c;
        EXPECT_EQ(FileIO::ReadAllBytes(folder + "/other.pdf"), before) << "case " << c;
        if (mapped) {
            EXPECT_TRUE(*mapped == before) << "case " << c;
        }
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u) << "case " << c;
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected{"other.pdf", "out.pdf"};
        if (cases[c].throughLink) {
            // Inserted at the front to keep the expected list sorted, as "link.pdf" comes before
            // "other.pdf".
            expected.insert(expected.begin(), "link.pdf");
            EXPECT_EQ(lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode), true) << "case " << c;
        }
        EXPECT_EQ(names, expected) << "case " << c;
    }
}
