/*
 * Builds exception messages in UTF-16 and caches a UTF-8 copy for what(), which has to be rebuilt
 * once a subclass constructor adds to what Message() prints.
 */
#include "core/support/Exceptions.h"

#include "core/support/Text.h"

namespace Vorn::Pagewright {

Exception::Exception(std::u16string message) : message_(std::move(message)) { Refresh(); }

Exception::Exception(const std::string& utf8Message) : message_(Text::Utf8Decode(utf8Message)) {
    Refresh();
}

// During a base constructor the virtual Message() resolves to the base's version, so a subclass
// overriding it must call this again from its own constructor.
void Exception::Refresh() { utf8_ = Text::Utf8Encode(Message()); }

ArgumentException::ArgumentException(std::u16string message, std::u16string paramName)
    : SystemException(std::move(message)), paramName_(std::move(paramName)) {
    // The text cached by the base constructor lacks the parameter suffix, as paramName_ was not
    // yet set.
    Refresh();
}

ArgumentException::ArgumentException(const std::string& utf8Message, const std::string& paramName)
    : SystemException(utf8Message), paramName_(Text::Utf8Decode(paramName)) {
    Refresh();
}

// message_ stays bare: "Bad value" with "path" prints as "Bad value (Parameter 'path')".
std::u16string ArgumentException::Message() const {
    if (paramName_.empty()) return message_;
    return message_ + u" (Parameter '" + paramName_ + u"')";
}

ArgumentNullException::ArgumentNullException(const std::string& paramName)
    : ArgumentException("Value cannot be null.", paramName) {}

ArgumentNullException::ArgumentNullException(const std::string& paramName,
                                             const std::string& utf8Message)
    : ArgumentException(utf8Message, paramName) {}

ArgumentOutOfRangeException::ArgumentOutOfRangeException(const std::string& paramName)
    : ArgumentException("Specified argument was out of the range of valid values.", paramName) {}

ArgumentOutOfRangeException::ArgumentOutOfRangeException(const std::string& paramName,
                                                         const std::string& utf8Message)
    : ArgumentException(utf8Message, paramName) {}

// The name comes first here but second in the base, which pairs a UTF-16 message with a UTF-16
// name.
ArgumentOutOfRangeException::ArgumentOutOfRangeException(const std::string& paramName,
                                                         std::u16string message)
    : ArgumentException(std::move(message), Text::Utf8Decode(paramName)) {}

}  // namespace Vorn::Pagewright
