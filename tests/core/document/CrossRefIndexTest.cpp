// The cross-reference map and the copier's number map: the same answers and
// enumeration order as the general ordered map, and memory that follows the
// count of entries, not the largest number a file names.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "core/document/CrossRefIndex.h"
#include "core/document/DocumentTestUtil.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/write/ObjectNumberMap.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

bool SameEntry(const PdfCrossRefEntry& a, const PdfCrossRefEntry& b) {
    return a.ObjectNumber == b.ObjectNumber && a.Offset == b.Offset && a.Generation == b.Generation &&
           a.ObjStmNumber == b.ObjStmNumber && a.IndexInObjStm == b.IndexInObjStm && a.InUse == b.InUse;
}

// Random tables of every shape a reader builds: ascending from 0, updates
// read newest first (numbers out of order), huge and negative numbers, and
// entries that do not fit a row (a number other than the key, a compressed
// entry with an offset, fields past a row's widths).
TEST(CrossRefIndex, AnswersAndOrderAsTheOrderedMap) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        CrossRefIndex index;
        InsertionOrderedMap<int32_t, PdfCrossRefEntry> map;
        const int n = static_cast<int>(rng() % 300);
        const int shape = round % 5;
        for (int i = 0; i < n; ++i) {
            int32_t k = 0;
            switch (shape) {
                case 0: k = i; break;
                case 1: k = static_cast<int32_t>(rng() % 400); break;
                case 2: k = rng() % 10 == 0 ? static_cast<int32_t>(rng() % 2000000000) : static_cast<int32_t>(rng() % 100); break;
                case 3: k = 200 - i; break;
                default: k = i < n / 2 ? i + 5000 : i - n / 2; break;
            }
            PdfCrossRefEntry e;
            e.ObjectNumber = rng() % 60 == 0 ? k + 1 : k;
            switch (rng() % 5) {
                case 0: e.Generation = static_cast<int32_t>(rng() % 3); e.Offset = rng() % 3; break;
                case 1: e = PdfCrossRefEntry::InFile(e.ObjectNumber, rng() % 100000, static_cast<int32_t>(rng() % 2)); break;
                case 2: e.InUse = true; e.ObjStmNumber = static_cast<int32_t>(rng() % 50); e.IndexInObjStm = static_cast<int32_t>(rng() % 7); break;
                case 3: e.InUse = true; e.ObjStmNumber = static_cast<int32_t>(rng() % 50); e.Offset = rng() % 2; break;
                default: {
                    // Values at and past the edges of what a row holds.
                    const int64_t offsets[] = {0, (int64_t{1} << 46) - 1, int64_t{1} << 46, -1, INT64_MAX, INT64_MIN};
                    const int32_t smalls[] = {0, 65535, 65536, -1, INT32_MAX, INT32_MIN};
                    const int64_t offset = offsets[rng() % 6];
                    const int32_t a = smalls[rng() % 6], b = smalls[rng() % 6];
                    if (rng() % 2) {
                        e.InUse = rng() % 2 == 0;
                        e.Offset = offset;
                        e.Generation = a;
                    } else {
                        e.InUse = true;
                        e.ObjStmNumber = a;
                        e.IndexInObjStm = b;
                    }
                    break;
                }
            }
            if (rng() % 2) {
                ASSERT_EQ(index.TryAdd(k, e), map.TryAdd(k, e));
            } else {
                index.Set(k, e);
                map.Set(k, e);
            }
        }
        ASSERT_EQ(index.size(), map.size()) << "round " << round;
        auto it = index.begin();
        for (const auto& [k, e] : map) {
            ASSERT_FALSE(it == index.end()) << "round " << round;
            const auto [key, entry] = *it;
            ASSERT_EQ(key, k) << "round " << round;
            ASSERT_TRUE(SameEntry(entry, e)) << "round " << round << " number " << k;
            CrossRefEntryRef found = index.Find(k);
            ASSERT_TRUE(found && SameEntry(*found, e));
            ++it;
        }
        ASSERT_TRUE(it == index.end());
        for (int32_t q = -3; q < 450; ++q) ASSERT_EQ(index.Contains(q), map.Contains(q)) << q;
        const CrossRefIndex copy = index;
        ASSERT_EQ(copy.Keys(), index.Keys());
    }
}

// A table that names object 2,000,000,000 beside three objects: the entry is
// there, the page tree loads, and neither map grows with the number.
TEST(CrossRefIndex, HostileSparseNumberStaysBounded) {
    std::string text =
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>\nendobj\n";
    const size_t at1 = text.find("1 0 obj"), at2 = text.find("2 0 obj"), at3 = text.find("3 0 obj");
    const size_t xrefAt = text.size();
    auto row = [](size_t offset, const char* kind) {
        std::string digits = std::to_string(offset);
        return std::string(10 - digits.size(), '0') + digits + " 00000 " + kind + " \n";
    };
    text += "xref\n0 4\n0000000000 65535 f \n" + row(at1, "n") + row(at2, "n") + row(at3, "n") +
            "2000000000 1\n" + row(at3, "n") + "trailer\n<< /Size 2000000001 /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xrefAt) + "\n%%EOF\n";
    auto doc = LoadText(text);
    EXPECT_EQ(doc->PageCount(), 1);
    CrossRefEntryRef far = doc->Xref().Find(2000000000);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->Offset, static_cast<int64_t>(at3));
    EXPECT_EQ(doc->Xref().size(), 5u);
    EXPECT_LT(doc->Xref().TableRows(), 4096u);
    // The file order stays the order of enumeration.
    EXPECT_EQ(doc->Xref().Keys(), (std::vector<int32_t>{0, 1, 2, 3, 2000000000}));

    ObjectNumberMap numbers;
    numbers[1] = 10;
    numbers[2000000000] = 11;
    numbers[2] = 12;
    EXPECT_EQ(numbers.at(2000000000), 11);
    EXPECT_EQ(numbers.find(2)->second, 12);
    EXPECT_TRUE(numbers.find(3) == numbers.end());
    EXPECT_EQ(numbers.count(-1), 0u);
    EXPECT_EQ(numbers.size(), 3u);
    EXPECT_LT(numbers.TableSize(), 4096u);

    CrossRefIndex index;
    for (int32_t k = 2000000000; k < 2000000000 + 64; ++k) index.Set(k, PdfCrossRefEntry::InFile(k, 9, 0));
    EXPECT_LT(index.TableRows(), 4096u);
    EXPECT_EQ(index.Find(2000000063)->Offset, 9);
}

}  // namespace

namespace {

TEST(ObjectNumberSet, AnswersAsTheOrderedSet) {
    // Dense numbers, numbers first met past the table's bound (then covered
    // as it grows), negative and far ones: each insert and look-up as a
    // std::set answers.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int32_t> dense(0, 6000), far(1999999000, 2000000000), negative(-50, -1);
    ObjectNumberSet set;
    std::set<int32_t> expected;
    std::vector<int32_t> firsts = {3000, 5999, -7, 2000000000};
    for (int32_t n : firsts) EXPECT_EQ(set.insert(n), expected.insert(n).second) << n;
    for (int i = 0; i < 20000; ++i) {
        const int k = kind(rng);
        const int32_t n = k < 8 ? dense(rng) : k == 8 ? far(rng) : negative(rng);
        ASSERT_EQ(set.contains(n), expected.contains(n)) << n;
        ASSERT_EQ(set.insert(n), expected.insert(n).second) << n;
    }
    for (int32_t n = -60; n < 7000; ++n) ASSERT_EQ(set.contains(n), expected.contains(n)) << n;
    for (int32_t n : firsts) EXPECT_TRUE(set.contains(n)) << n;
    EXPECT_EQ(set.size(), expected.size());
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(3000));
}

}  // namespace
