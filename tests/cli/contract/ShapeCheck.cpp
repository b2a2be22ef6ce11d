/*
 * Parses JSON into an ordered tree and compares it with a schema that is itself such a tree.
 * ParseJsonTree drives the reader through ReadNode; ShapeSchema holds the parsed schema, and Check
 * walks a value, with CheckValue picking the rule for a kind and CheckObject going through an
 * object's members, each calling the other for nested values. Faults are gathered in one list
 * instead of stopping at the first, and every fault starts with the path of the value concerned.
 * Type names met on the way are kept across calls, so a caller can tell which types were
 * exercised.
 */
#include "cli/contract/ShapeCheck.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "cli/json/JsonReader.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "support/TestSupport.h"

namespace Vorn::Pagewright::Testing::Contract {

namespace {

using Cli::JsonReader;
using Cli::JsonTokenType;

// Serves member names as well as string values. The reader decodes to UTF-16, while the tree holds
// UTF-8; text that cannot be decoded throws.
std::string TokenText(const JsonReader& r) {
    std::u16string text;
    if (!r.TryGetString(text)) throw std::runtime_error("undecodable string");
    return Text::Utf8Encode(text);
}

// The reader stands on the value's first token and is left on its last.
JsonNode ReadNode(JsonReader& r) {
    JsonNode node;
    switch (r.TokenType()) {
        case JsonTokenType::StartObject:
            node.kind = JsonNode::Kind::Object;
            while (r.Read() && r.TokenType() != JsonTokenType::EndObject) {
                std::string name = TokenText(r);
                // Moves from the name to the first token of its value, where ReadNode must start.
                // ReadNode stops on the value's last token, so the Read in the loop condition
                // reaches the next name or the closing brace.
                r.Read();
                node.members.emplace_back(std::move(name), ReadNode(r));
            }
            break;
        case JsonTokenType::StartArray:
            node.kind = JsonNode::Kind::Array;
            while (r.Read() && r.TokenType() != JsonTokenType::EndArray) node.items.push_back(ReadNode(r));
            break;
        case JsonTokenType::String:
            node.kind = JsonNode::Kind::String;
            node.text = TokenText(r);
            break;
        case JsonTokenType::Number: {
            node.kind = JsonNode::Kind::Number;
            // The text is kept as written so that ToJsonText can give it back unchanged; the two
            // flags record the integer ranges. 3000000000, for example, is beyond 32 bits but
            // within 64.
            node.text = std::string(r.ValueSpan());
            int32_t i32 = 0;
            int64_t i64 = 0;
            node.isInt32 = r.TryGetInt32(i32);
            node.isInt64 = r.TryGetInt64(i64);
            break;
        }
        case JsonTokenType::True:
        case JsonTokenType::False:
            node.kind = JsonNode::Kind::Bool;
            node.boolean = r.TokenType() == JsonTokenType::True;
            break;
        // A null token ends here: the node keeps its initial kind, Null.
        default:
            break;
    }
    return node;
}

// The size test must come first: with a shorter s the subtraction would wrap around and substr
// would throw.
bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// yyyy-MM-ddTHH:mm:ss, an optional fraction of 1 to 7 digits without a
// trailing zero, then Z, an offset +HH:mm / -HH:mm, or nothing.
bool IsDate(std::string_view s) {
    // In the pattern d stands for a digit and any other character for itself. This checks the
    // form, not the calendar, so a month of 13 passes.
    const std::string_view pattern = "dddd-dd-ddTdd:dd:dd";
    if (s.size() < pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == 'd' ? !IsDigit(s[i]) : s[i] != pattern[i]) return false;
    }
    size_t p = pattern.size();
    if (p < s.size() && s[p] == '.') {
        size_t start = ++p;
        while (p < s.size() && IsDigit(s[p])) ++p;
        // After a dot, 5 passes, while 50 fails for its trailing zero, as do an empty fraction and
        // one of eight digits. The empty case is tested first, so s[p - 1] is a digit of the
        // fraction.
        if (p == start || p - start > 7 || s[p - 1] == '0') return false;
    }
    // Whatever is left must be the zone as a whole, so trailing text fails here.
    std::string_view zone = s.substr(p);
    if (zone.empty() || zone == "Z") return true;
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && IsDigit(zone[1]) && IsDigit(zone[2]) &&
           zone[3] == ':' && IsDigit(zone[4]) && IsDigit(zone[5]);
}

// Accepts the padded form with the standard alphabet. Empty text passes, as its length is a
// multiple of 4.
bool IsBase64(std::string_view s) {
    if (s.size() % 4 != 0) return false;
    size_t pad = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '=') {
            ++pad;
            // Padding may stand in the last two places only: in 8 characters an = at index 5
            // fails, since 5 + 2 < 8, and one at index 6 passes.
            if (i + 2 < s.size()) return false;
            continue;
        }
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '+' || c == '/';
        // Once padding has begun, no other character may follow: AB== passes and AB=C fails.
        if (!ok || pad) return false;
    }
    return true;
}

// The article is part of each phrase because expect puts it straight into its message, as in "a
// string expected, a number written".
const char* KindName(JsonNode::Kind kind) {
    switch (kind) {
        case JsonNode::Kind::Null: return "null";
        case JsonNode::Kind::Bool: return "a boolean";
        case JsonNode::Kind::Number: return "a number";
        case JsonNode::Kind::String: return "a string";
        case JsonNode::Kind::Array: return "an array";
        case JsonNode::Kind::Object: return "an object";
    }
    return "?";
}

// Value kinds are written whatever their value, unless they may hold nothing.
bool AlwaysWritten(std::string_view kind) {
    // Expects the kind as it stands in the schema. A plain integer must be written even when it is
    // 0, but integer? may be absent; a plain string may be absent too, unless the schema marks it
    // with an exclamation mark.
    if (EndsWith(kind, "?")) return false;
    return kind == "boolean" || kind == "integer" || kind == "integer64" || kind == "number" ||
           kind.substr(0, 5) == "enum:";
}

}  // namespace

JsonNode::JsonNode() = default;

// Returns the first match if a name occurs twice. A node that is not an object has no members and
// gives nullptr. The pointer leads into this node and lasts only as long as members is unchanged.
const JsonNode* JsonNode::Find(std::string_view name) const {
    for (const auto& [key, value] : members) {
        if (key == name) return &value;
    }
    return nullptr;
}

bool JsonNode::operator==(const JsonNode& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
        case Kind::Null: return true;
        case Kind::Bool: return boolean == other.boolean;
        // Compares by value, so 1.0 equals 1 and 1e2 equals 100; the integer flags play no part.
        case Kind::Number: return Numbers::ParseDouble(text) == Numbers::ParseDouble(other.text);
        case Kind::String: return text == other.text;
        case Kind::Array: return items == other.items;
        case Kind::Object: return members == other.members;
    }
    return false;
}

// Keeps the written order and any duplicates, which the colour rule in CheckValue relies on.
std::vector<std::string> JsonNode::Names() const {
    std::vector<std::string> names;
    for (const auto& member : members) names.push_back(member.first);
    return names;
}

JsonNode ParseJsonTree(std::string_view text) {
    JsonReader r{std::string(text)};
    if (!r.Read()) throw std::runtime_error("no JSON value");
    JsonNode node = ReadNode(r);
    // A second Read must find nothing more, otherwise a valid value followed by another would be
    // accepted.
    if (r.Read()) throw std::runtime_error("text after the JSON value");
    return node;
}

// Writes members in tree order and numbers with their original text, so 1.50 stays 1.50. In
// strings just the quote and the backslash are escaped; other characters go out as they are.
std::string ToJsonText(const JsonNode& node) {
    auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    };
    switch (node.kind) {
        case JsonNode::Kind::Null: return "null";
        case JsonNode::Kind::Bool: return node.boolean ? "true" : "false";
        case JsonNode::Kind::Number: return node.text;
        case JsonNode::Kind::String: return quoted(node.text);
        case JsonNode::Kind::Array: {
            std::string out = "[";
            for (size_t i = 0; i < node.items.size(); ++i) out += (i ? "," : "") + ToJsonText(node.items[i]);
            return out + "]";
        }
        case JsonNode::Kind::Object: {
            std::string out = "{";
            for (size_t i = 0; i < node.members.size(); ++i) {
                out += (i ? "," : "") + quoted(node.members[i].first) + ":" + ToJsonText(node.members[i].second);
            }
            return out + "}";
        }
    }
    return "";
}

ShapeSchema::ShapeSchema(JsonNode schema) : schema_(std::move(schema)) {
    // The accessors and the checks dereference these four lookups without testing them, so a
    // schema lacking one is refused here. The test uses schema_, because the parameter has been
    // moved from.
    if (!schema_.Find("types") || !schema_.Find("enums") || !schema_.Find("printed") ||
        !schema_.Find("defaults")) {
        throw std::runtime_error("shape schema lacks types, enums, printed or defaults");
    }
}

ShapeSchema ShapeSchema::Load(const std::string& path) {
    Bytes bytes = ReadFile(path);
    return ShapeSchema(ParseJsonTree(Text::BytesToString(bytes)));
}

// Returns the same kind of set as SeenTypes, so the two can be compared to find types no check has
// met.
std::set<std::string> ShapeSchema::TypeNames() const {
    std::set<std::string> names;
    for (const auto& member : schema_.Find("types")->members) names.insert(member.first);
    return names;
}

// The list of faults starts empty on each call, while seen_ keeps growing. An empty result means
// the value fits; path is the label that faults begin with.
std::vector<std::string> ShapeSchema::Check(std::string_view kind, const JsonNode& value, const std::string& path) {
    std::vector<std::string> faults;
    CheckValue(kind, value, path, faults);
    return faults;
}

void ShapeSchema::CheckValue(std::string_view kind, const JsonNode& value, const std::string& path,
                             std::vector<std::string>& faults) {
    using Kind = JsonNode::Kind;
    // Records the fault itself and returns whether the kind fits, so callers can leave early and a
    // wrong kind yields one fault rather than a series.
    auto expect = [&](Kind wanted, const char* what) {
        if (value.kind == wanted) return true;
        faults.push_back(path + ": " + what + " expected, " + KindName(value.kind) + " written");
        return false;
    };
    if (EndsWith(kind, "[]")) {
        if (!expect(Kind::Array, "an array")) return;
        // Suffixes are peeled from the right, the last one being the outermost: string{}[] is an
        // array of maps, so each item is checked as string{}.
        std::string_view element = kind.substr(0, kind.size() - 2);
        for (size_t i = 0; i < value.items.size(); ++i) {
            CheckValue(element, value.items[i], path + "[" + std::to_string(i) + "]", faults);
        }
    } else if (EndsWith(kind, "{}")) {
        if (!expect(Kind::Object, "an object mapping names")) return;
        std::string_view element = kind.substr(0, kind.size() - 2);
        for (const auto& [key, entry] : value.members) {
            // A null string value of a map is written as null.
            if (element == "string" && entry.kind == Kind::Null) continue;
            CheckValue(element, entry, path + "['" + key + "']", faults);
        }
    } else if (EndsWith(kind, "?")) {
        // The mark allows a member to be absent, which AlwaysWritten decides. It does not allow
        // null: a null that arrives here still fails against the bare kind.
        CheckValue(kind.substr(0, kind.size() - 1), value, path, faults);
    } else if (kind == "color") {
        if (!expect(Kind::Object, "a colour object")) return;
        // All three components must be there, in this order and with nothing else. Their values
        // are checked even after this fault.
        if (value.Names() != std::vector<std::string>{"R", "G", "B"}) {
            faults.push_back(path + ": a colour is written as R, G and B");
        }
        for (const auto& [name, component] : value.members) CheckValue("number", component, path + "." + name, faults);
    } else if (kind == "boolean") {
        expect(Kind::Bool, "a boolean");
    } else if (kind == "integer" || kind == "integer64") {
        if (!expect(Kind::Number, "an integer")) return;
        // 1.5 is a number but fits neither flag; 3000000000 fails as integer and passes as
        // integer64.
        if (!(kind == "integer" ? value.isInt32 : value.isInt64)) {
            faults.push_back(path + ": " + value.text + " is not a " + std::string(kind) + " value");
        }
    } else if (kind == "number") {
        expect(Kind::Number, "a number");
    } else if (kind == "string") {
        expect(Kind::String, "a string");
    } else if (kind == "date") {
        if (expect(Kind::String, "a date") && !IsDate(value.text)) {
            faults.push_back(path + ": '" + value.text + "' is not a date");
        }
    } else if (kind == "base64") {
        if (expect(Kind::String, "Base64 text") && !IsBase64(value.text)) {
            faults.push_back(path + ": '" + value.text + "' is not Base64 text");
        }
    } else if (kind.substr(0, 5) == "enum:") {
        std::string name(kind.substr(5));
        // The enumeration is looked up before the value is examined, so a gap in the schema is
        // reported as such and not blamed on the value.
        const JsonNode* names = schema_.Find("enums")->Find(name);
        if (!names) {
            faults.push_back(path + ": the schema has no enumeration " + name);
            return;
        }
        if (!expect(Kind::String, "an enumeration name")) return;
        for (const JsonNode& n : names->items) {
            if (n.text == value.text) return;
        }
        faults.push_back(path + ": '" + value.text + "' is no name of " + name);
    } else {
        // Any kind not matched above is taken as the name of an object type, so a misspelt basic
        // kind is reported here as a missing type. CheckObject must have removed an exclamation
        // mark before this point, or the lookup would fail.
        std::string type(kind);
        const JsonNode* shape = schema_.Find("types")->Find(type);
        if (!shape) {
            faults.push_back(path + ": the schema has no type " + type);
            return;
        }
        if (!expect(Kind::Object, "an object")) return;
        CheckObject(type, *shape, value, path, faults);
    }
}

// Matches the written members against the shape in one pass, marking those found, then looks for
// required ones left unmarked. The type counts as seen even if the value turns out faulty.
void ShapeSchema::CheckObject(const std::string& type, const JsonNode& shape, const JsonNode& value,
                              const std::string& path, std::vector<std::string>& faults) {
    seen_.insert(type);
    std::vector<bool> written(shape.members.size(), false);
    size_t next = 0;  // members before this index may no longer follow
    for (const auto& [name, member] : value.members) {
        const std::string where = path + "." + name;
        size_t index = 0;
        while (index < shape.members.size() && shape.members[index].first != name) ++index;
        if (index == shape.members.size()) {
            faults.push_back(where + ": no member of " + type);
            continue;
        }
        if (written[index]) {
            faults.push_back(where + ": written twice");
            continue;
        }
        if (index < next) faults.push_back(where + ": out of order in " + type);
        written[index] = true;
        // max keeps the mark from moving back. For a shape A, B, C written as C, A, B, the C sets
        // next to 3, so both A and B are reported as out of order.
        next = std::max(next, index + 1);
        std::string_view kind = shape.members[index].second.text;
        // The exclamation mark means that the member must be written. It matters to the last loop
        // alone, and CheckValue does not know it.
        if (EndsWith(kind, "!")) kind.remove_suffix(1);
        // The member is already marked as written, so a null gives this fault and not a second one
        // for being missing.
        if (member.kind == JsonNode::Kind::Null) {
            faults.push_back(where + ": written as null (a null member is left out)");
            continue;
        }
        CheckValue(kind, member, where, faults);
    }
    for (size_t i = 0; i < shape.members.size(); ++i) {
        const std::string_view kind = shape.members[i].second.text;
        // Leaving out a member of kind string or integer? is fine; leaving out string! or integer
        // is a fault.
        if (!written[i] && (EndsWith(kind, "!") || AlwaysWritten(kind))) {
            faults.push_back(path + "." + shape.members[i].first + ": missing from " + type);
        }
    }
}

}  // namespace Vorn::Pagewright::Testing::Contract
