#pragma once

// Checks printed JSON against the shapes of tests/cli/contract/shapes.json:
// an ordered JSON tree, and a checker that walks a value recursively and
// reports every member that is unknown, out of order, missing, null or of
// the wrong kind.

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vorn::Pagewright::Testing::Contract {

struct JsonNode {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    // Declared here and defaulted in the source: a node holds pairs of
    // nodes, and clang cannot tell whether std::pair<std::string, JsonNode>
    // is default constructible while JsonNode is still incomplete.
    JsonNode();
    Kind kind = Kind::Null;
    bool boolean = false;
    // A string's text in UTF-8; a number's text as written.
    std::string text;
    // For numbers: written as an integer within the 32-bit / 64-bit range.
    bool isInt32 = false;
    bool isInt64 = false;
    std::vector<JsonNode> items;
    // In the order written.
    std::vector<std::pair<std::string, JsonNode>> members;

    // The member of that name, or nullptr.
    const JsonNode* Find(std::string_view name) const;
    std::vector<std::string> Names() const;
    // The same JSON value: members in the same order, numbers equal in value.
    bool operator==(const JsonNode& other) const;
};

// Parses one strict JSON text; throws std::exception on malformed text.
JsonNode ParseJsonTree(std::string_view text);
// Compact JSON text of the tree (strings escaped minimally).
std::string ToJsonText(const JsonNode& node);

class ShapeSchema {
public:
    explicit ShapeSchema(JsonNode schema);
    static ShapeSchema Load(const std::string& path);

    // Faults of `value` against the kind (as written in the schema, e.g.
    // "PdfFormField[]"), each "path: what".
    std::vector<std::string> Check(std::string_view kind, const JsonNode& value, const std::string& path);

    // "printed": command line form -> data kind, or null for none.
    const JsonNode& Printed() const { return *schema_.Find("printed"); }
    // "defaults": type name -> the members a new value writes.
    const JsonNode& Defaults() const { return *schema_.Find("defaults"); }
    // The members of an object type with their kinds, or nullptr.
    const JsonNode* Type(std::string_view name) const { return schema_.Find("types")->Find(name); }
    // The names of an enumeration, or nullptr.
    const JsonNode* Enum(std::string_view name) const { return schema_.Find("enums")->Find(name); }
    // Object type names of the schema, and those Check has met at least once.
    std::set<std::string> TypeNames() const;
    const std::set<std::string>& SeenTypes() const { return seen_; }

private:
    void CheckValue(std::string_view kind, const JsonNode& value, const std::string& path,
                    std::vector<std::string>& faults);
    void CheckObject(const std::string& type, const JsonNode& shape, const JsonNode& value,
                     const std::string& path, std::vector<std::string>& faults);

    JsonNode schema_;
    std::set<std::string> seen_;
};

}  // namespace Vorn::Pagewright::Testing::Contract
