#pragma once

// The tool's own results of splitting and of the outline listing, and their
// JSON shapes: SplitResult, BookmarkSplitResult, BookmarkSection,
// BookmarkListResult and BookmarkEntry.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "cli/json/JsonTypeInfo.h"
#include "cli/shapes/WarningsShapes.h"

namespace Vorn::Pagewright::Cli {

struct SplitResult {
    // Page files written, and their paths in page order.
    int32_t PageCount = 0;
    std::vector<std::u16string> Files;
    // Content that could not be copied; written only when there is some.
    OptionalWarnings Warnings;
};

struct BookmarkSection {
    std::u16string Title;
    // 1-based, inclusive.
    int32_t StartPage = 0;
    int32_t EndPage = 0;
    // Path of the written section file.
    std::u16string File;
};

struct BookmarkSplitResult {
    int32_t SectionCount = 0;
    std::vector<BookmarkSection> Sections;
    // Content that could not be copied; written only when there is some.
    OptionalWarnings Warnings;
};

struct BookmarkEntry {
    std::u16string Title;
    int32_t Level = 0;
    int32_t StartPage = 0;
};

struct BookmarkListResult {
    int32_t Count = 0;
    std::vector<BookmarkEntry> Bookmarks;
};

template <>
struct JsonTypeInfo<SplitResult> {
    using T = SplitResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.Cli.SplitResult";
    static const auto& Members() {
        static const auto members =
            std::make_tuple(JsonField("PageCount", &T::PageCount), JsonField("Files", &T::Files),
                            JsonFieldNotNull("Warnings", &T::Warnings));
        return members;
    }
};

template <>
struct JsonTypeInfo<BookmarkSection> {
    using T = BookmarkSection;
    static constexpr const char* TypeName = "Vorn.Pagewright.Cli.BookmarkSection";
    static const auto& Members() {
        static const auto members =
            std::make_tuple(JsonField("Title", &T::Title), JsonField("StartPage", &T::StartPage),
                            JsonField("EndPage", &T::EndPage), JsonField("File", &T::File));
        return members;
    }
};

template <>
struct JsonTypeInfo<BookmarkSplitResult> {
    using T = BookmarkSplitResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.Cli.BookmarkSplitResult";
    static const auto& Members() {
        static const auto members =
            std::make_tuple(JsonField("SectionCount", &T::SectionCount), JsonField("Sections", &T::Sections),
                            JsonFieldNotNull("Warnings", &T::Warnings));
        return members;
    }
};

template <>
struct JsonTypeInfo<BookmarkEntry> {
    using T = BookmarkEntry;
    static constexpr const char* TypeName = "Vorn.Pagewright.Cli.BookmarkEntry";
    static const auto& Members() {
        static const auto members = std::make_tuple(JsonField("Title", &T::Title), JsonField("Level", &T::Level),
                                                    JsonField("StartPage", &T::StartPage));
        return members;
    }
};

template <>
struct JsonTypeInfo<BookmarkListResult> {
    using T = BookmarkListResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.Cli.BookmarkListResult";
    static const auto& Members() {
        static const auto members =
            std::make_tuple(JsonField("Count", &T::Count), JsonField("Bookmarks", &T::Bookmarks));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
