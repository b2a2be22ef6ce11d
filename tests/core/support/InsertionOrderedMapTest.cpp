/*
 * Checks that the insertion-ordered map and set keep entries in places: an overwrite stays where
 * it was, a removal frees a place, and a later insertion takes the most recently freed place
 * before appending. Small hand-written cases pin the order after removal, copying, clearing and
 * changes made during a loop. The last test runs thousands of random operations on the map and on
 * a slow, simple model through CheckAgainstModel, then compares entries and lookups. Several tests
 * repeat with few and many keys because lookup works differently once the map outgrows its index
 * threshold.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/support/InsertionOrderedMap.h"

using namespace Vorn::Pagewright;

namespace {

using StrMap = InsertionOrderedMap<std::string, int>;

// Joins the keys in iteration order, so with one-letter keys a whole order can be compared as a
// string such as "ADC".
std::string Order(const StrMap& m) {
    std::string s;
    for (auto& kv : m) s += kv.first;
    return s;
}

}  // namespace

TEST(SupportOrderedMap, FreedPlacesAreReusedMostRecentFirst) {
    StrMap m{{"A", 1}, {"B", 2}, {"C", 3}};
    EXPECT_EQ(Order(m), "ABC");
    EXPECT_TRUE(m.Remove("B"));
    EXPECT_FALSE(m.Remove("B"));
    m.Set("D", 4);
    // D fills the place B left, so after a removal the order follows places, not the time of
    // insertion.
    EXPECT_EQ(Order(m), "ADC");

    StrMap n{{"A", 1}, {"B", 2}, {"C", 3}};
    n.Remove("B");
    n.Remove("C");
    n.Set("X", 5);  // takes C's place, freed last
    EXPECT_EQ(Order(n), "AX");
    n.Set("Y", 6);  // then B's
    EXPECT_EQ(Order(n), "AYX");
    n.Set("Z", 7);  // no freed place left
    EXPECT_EQ(Order(n), "AYXZ");
    EXPECT_EQ(n.Count(), 4u);
}

TEST(SupportOrderedMap, OverwriteKeepsPlaceAndTryAddKeepsValue) {
    StrMap m{{"A", 1}, {"B", 2}, {"C", 3}};
    m.Set("A", 10);
    EXPECT_EQ(Order(m), "ABC");
    EXPECT_EQ(*m.Find("A"), 10);
    EXPECT_FALSE(m.TryAdd("B", 20));
    EXPECT_EQ(*m.Find("B"), 2);
    EXPECT_TRUE(m.TryAdd("E", 5));
    // Indexing an existing key overwrites in place, so C stays third; indexing a missing key
    // inserts a zero value, which is what F reads back below.
    m["C"] = 30;
    m["F"];  // default-inserted at the end
    EXPECT_EQ(Order(m), "ABCEF");
    EXPECT_EQ(*m.Find("C"), 30);
    EXPECT_EQ(*m.Find("F"), 0);
    EXPECT_EQ(m.Find("Q"), nullptr);
    EXPECT_EQ(m.Keys(), (std::vector<std::string>{"A", "B", "C", "E", "F"}));
}

TEST(SupportOrderedMap, CopyCompacts) {
    StrMap m{{"A", 1}, {"B", 2}, {"C", 3}};
    m.Remove("B");
    StrMap copy = m;
    StrMap assigned;
    // Gives the target an entry of its own; the "ACD" expected below shows that assignment drops Q
    // instead of merging.
    assigned.Set("Q", 0);
    assigned = m;
    // The same insertion goes to all three maps after the copy: the source puts D where B was,
    // while the copies append it after C.
    m.Set("D", 4);
    copy.Set("D", 4);
    assigned.Set("D", 4);
    EXPECT_EQ(Order(m), "ADC");
    EXPECT_EQ(Order(copy), "ACD");  // the copy has no hole to fill
    EXPECT_EQ(Order(assigned), "ACD");
}

TEST(SupportOrderedMap, ClearStartsAfresh) {
    StrMap m{{"A", 1}, {"B", 2}};
    m.Remove("A");
    m.Clear();
    EXPECT_TRUE(m.empty());
    // A's place was freed before Clear, so X and Y landing in order shows that neither old entries
    // nor freed places affect new insertions.
    m.Set("X", 1);
    m.Set("Y", 2);
    EXPECT_EQ(Order(m), "XY");
}

TEST(SupportOrderedMap, RemovalDuringEnumeration) {
    for (int size : {5, 40}) {  // below and past the index threshold
        InsertionOrderedMap<int, int> m;
        for (int i = 0; i < size; ++i) m.Set(i, i * i);
        std::vector<int> seen;
        for (auto it = m.begin(); it != m.end(); ++it) {
            // The key is copied out first because it is still needed after Remove has taken away
            // the entry the iterator stands on.
            int k = it->first;
            seen.push_back(k);
            m.Remove(k);          // the current entry
            // With size 5, visiting 0 removes 0 and 1, and visiting 3 removes 3 and 4, so the loop
            // sees 0, 2, 3. With size 40, the last step tries to remove 40, which was never added.
            if (k % 3 == 0) m.Remove(k + 1);  // one not reached yet
        }
        std::vector<int> expected;
        for (int i = 0; i < size; ++i)
            if (i == 0 || (i - 1) % 3 != 0) expected.push_back(i);
        EXPECT_EQ(seen, expected) << "size " << size;
        EXPECT_TRUE(m.empty()) << "size " << size;
        EXPECT_EQ(m.begin(), m.end());
    }
}

TEST(SupportOrderedMap, AddingDuringEnumerationIsSafe) {
    InsertionOrderedMap<int, int> m;
    for (int i = 0; i < 4; ++i) m.Set(i, 0);
    int visited = 0;
    // Keys 0 to 3 append 100 to 103, which the same loop then reaches; these add nothing more, so
    // it ends after 8 visits. The reference kv is not read again once Set has run.
    for (auto& kv : m) {
        ++visited;
        if (kv.first < 100) m.Set(kv.first + 100, 0);  // grows the storage while iterating
    }
    EXPECT_EQ(visited, 8);
    EXPECT_EQ(m.Count(), 8u);
}

TEST(SupportOrderedMap, SetKeepsInsertionOrder) {
    InsertionOrderedSet<std::string> s;
    // The second "a" is a duplicate and keeps its first place, so three keys remain.
    for (const char* k : {"b", "a", "c", "a"}) s.Set(k, {});
    EXPECT_EQ(s.Keys(), (std::vector<std::string>{"b", "a", "c"}));
}

// String keys of equal length or first byte, moved in or copied, below and
// past the size where the hash index is built.
TEST(SupportOrderedMap, StringKeysAlikeAreTold) {
    const std::vector<std::string> keys = {"ab", "ac", "", "a", "ba", "Contents", "MediaBox",
                                           "Parent", "Rotate", "Type", "Trans", "Resources"};
    // Near misses of stored keys: "Contentz" differs from "Contents" only in its last byte, and
    // "Typ" is a prefix of "Type", so matching on length or first byte alone would find them
    // wrongly.
    const std::vector<std::string> absent = {"ad", "b", "Contentz", "MediaBoy", "Typ", "Rotatf"};
    for (size_t count : {size_t{5}, keys.size()}) {
        StrMap m;
        for (size_t i = 0; i < count; ++i) {
            // Even positions hand over a temporary string and odd ones pass a const key, so both
            // ways of inserting end up in one map.
            if (i % 2 == 0) {
                std::string moved = keys[i];
                m.Set(std::move(moved), static_cast<int>(i));
            } else {
                m.Set(keys[i], static_cast<int>(i));
            }
        }
        m.Set(std::string(keys[0]), 100);  // overwritten in place
        ASSERT_EQ(m.Count(), count);
        EXPECT_EQ(m.Keys(), std::vector<std::string>(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(count)));
        for (size_t i = 0; i < count; ++i) {
            const int* v = m.Find(keys[i]);
            ASSERT_NE(v, nullptr) << "count " << count << " key " << i;
            EXPECT_EQ(*v, i == 0 ? 100 : static_cast<int>(i)) << "count " << count << " key " << i;
        }
        for (const std::string& k : absent) EXPECT_FALSE(m.Contains(k)) << "count " << count << " key " << k;
    }
}

namespace {
// Declared ahead so the test can come before the long definition; both declarations sit in the
// file's unnamed namespace and name the same function.
void CheckAgainstModel(const std::function<int(std::mt19937&)>& draw);
}  // namespace

// Random operations on about 1000 keys, checked against a model of places and
// freed places, below and far past the size where the index is built: keys
// drawn densely from 0 (the flat table), spread over every 32-bit value (the
// hash), and dense keys among far and negative ones (both, with keys moving
// from the hash into a growing table).
TEST(SupportOrderedMap, LargeMapMatchesModel) {
    struct Keys {
        const char* label;
        std::function<int(std::mt19937&)> draw;
    };
    const Keys keyRows[] = {
        {"0 to 999", [](std::mt19937& rng) { return static_cast<int>(rng() % 1000); }},
        {"any 32-bit value",
         [](std::mt19937& rng) { return static_cast<int>(static_cast<int32_t>(rng() % 997 * 4294967u)); }},
        {"dense among far and negative",
         [](std::mt19937& rng) {
             // Of 1000 draws, 0 to 899 become multiples of 3 up to 2697, 900 to 949 become -900 to
             // -949, and 950 to 999 become 190000000 to 199800000, which still fits an int.
             const uint32_t r = rng() % 1000;
             return r < 900 ? static_cast<int>(r * 3) : r < 950 ? -static_cast<int>(r) : static_cast<int>(r * 200000);
         }},
        {"a few keys far apart", [](std::mt19937& rng) { return static_cast<int>(rng() % 40) * 60; }},
    };
    for (const Keys& row : keyRows) {
        // Adds the row's label to failures raised inside the helper. A failed ASSERT there returns
        // only from the helper, so the remaining rows still run.
        SCOPED_TRACE(row.label);
        CheckAgainstModel(row.draw);
    }
}

namespace {

// Applies one random sequence to the map and to the model. It returns void because the ASSERT
// macros leave the function with a plain return.
void CheckAgainstModel(const std::function<int(std::mt19937&)>& draw) {
    // The expected behaviour in its simplest form: an empty optional is a freed place, its index
    // waits in freed, and places never shrinks.
    struct Model {
        std::vector<std::optional<std::pair<int, int>>> places;
        std::vector<size_t> freed;
        std::optional<size_t> Where(int key) const {
            for (size_t i = 0; i < places.size(); ++i)
                if (places[i] && places[i]->first == key) return i;
            return std::nullopt;
        }
        // The order of the cases matters: an existing key is overwritten even when freed places
        // exist, then the last freed place is used, and only then is an entry appended.
        void Set(int key, int value) {
            if (auto p = Where(key)) {
                places[*p]->second = value;
            } else if (!freed.empty()) {
                places[freed.back()] = std::make_pair(key, value);
                freed.pop_back();
            } else {
                places.emplace_back(std::make_pair(key, value));
            }
        }
        // A missing key returns before anything is recorded; otherwise a place could be listed as
        // free twice and later be given to two keys.
        bool Remove(int key) {
            auto p = Where(key);
            if (!p) return false;
            places[*p].reset();
            freed.push_back(*p);
            return true;
        }
        std::vector<std::pair<int, int>> Entries() const {
            std::vector<std::pair<int, int>> out;
            for (auto& p : places)
                if (p) out.push_back(*p);
            return out;
        }
    };

    // The fixed seed repeats the same operations on each run, so a reported step number can be
    // reproduced.
    std::mt19937 rng(12345);
    InsertionOrderedMap<int, int> map;
    Model model;
    auto entries = [&] {
        std::vector<std::pair<int, int>> out;
        for (auto& kv : map) out.emplace_back(kv.first, kv.second);
        return out;
    };
    for (int step = 0; step < 6000; ++step) {
        int key = draw(rng);
        // Drawn even when the step turns out to be a removal. Steps up to 1500 only set; after
        // that about one in three removes.
        int value = static_cast<int>(rng() % 100000);
        // Grow first, then mix removals in.
        bool remove = step > 1500 && rng() % 3 == 0;
        if (remove) {
            ASSERT_EQ(map.Remove(key), model.Remove(key)) << "step " << step;
        } else {
            map.Set(key, value);
            model.Set(key, value);
        }
        // A full comparison is slow since the model searches linearly, so it runs on the first 20
        // steps and then on every 250th.
        if (step % 250 == 0 || step < 20) {
            ASSERT_EQ(entries(), model.Entries()) << "step " << step;
            // Probing has its own generator, so checks do not advance rng or alter the sequence of
            // operations.
            std::mt19937 probe(static_cast<uint32_t>(step));
            for (int j = 0; j < 150; ++j) {
                // Even probes draw from the row's own keys and often hit; odd ones try multiples
                // of 7 up to 1043, which may never have been inserted.
                const int k = j % 2 == 0 ? draw(probe) : j * 7;
                auto where = model.Where(k);
                const int* v = map.Find(k);
                ASSERT_EQ(v != nullptr, where.has_value()) << "step " << step << " key " << k;
                if (v) {
                    // The assertion above has shown that where holds a place whenever v is not
                    // null, so the dereference is valid.
                    ASSERT_EQ(*v, model.places[*where]->second) << "step " << step;
                }
            }
        }
    }
    ASSERT_EQ(entries(), model.Entries());
    EXPECT_EQ(map.Count(), model.Entries().size());

    // The compacted copy has the same order and working lookups.
    InsertionOrderedMap<int, int> copy = map;
    EXPECT_EQ(copy.Keys(), map.Keys());
    for (auto& kv : map) ASSERT_TRUE(copy.Contains(kv.first));
    // No row can draw -1: the negative keys of the third row run from -900 to -949, and the
    // multiples in the second never reach it.
    EXPECT_FALSE(copy.Contains(-1));
}

}  // namespace
