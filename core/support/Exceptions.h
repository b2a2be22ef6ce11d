#pragma once

// The one exception hierarchy. Each class carries the kind name printed in the
// error envelope; catch sites catch by these kinds, so the hierarchy matters.

#include <exception>
#include <string>

namespace Vorn::Pagewright {

class Exception : public std::exception {
public:
    explicit Exception(std::u16string message);
    explicit Exception(const std::string& utf8Message);
    explicit Exception(const char* utf8Message) : Exception(std::string(utf8Message)) {}

    // The kind name printed in the error envelope, e.g. "InvalidOperationException".
    virtual const char* KindName() const noexcept { return "Exception"; }
    // The full message as printed (argument errors include the parameter suffix).
    virtual std::u16string Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

protected:
    // Recomputes the UTF-8 form after a subclass changes the message.
    void Refresh();
    std::u16string message_;

private:
    std::string utf8_;
};

#define VORN_DECLARE_EXCEPTION(Name, Base)                                   \
    class Name : public Base {                                               \
    public:                                                                  \
        using Base::Base;                                                    \
        const char* KindName() const noexcept override { return #Name; }     \
    };

VORN_DECLARE_EXCEPTION(SystemException, Exception)
VORN_DECLARE_EXCEPTION(InvalidOperationException, SystemException)
VORN_DECLARE_EXCEPTION(NotSupportedException, SystemException)
VORN_DECLARE_EXCEPTION(InvalidDataException, SystemException)
VORN_DECLARE_EXCEPTION(FormatException, SystemException)
VORN_DECLARE_EXCEPTION(ArithmeticException, SystemException)
VORN_DECLARE_EXCEPTION(OverflowException, ArithmeticException)
VORN_DECLARE_EXCEPTION(NullReferenceException, SystemException)
VORN_DECLARE_EXCEPTION(IOException, SystemException)
VORN_DECLARE_EXCEPTION(FileNotFoundException, IOException)
VORN_DECLARE_EXCEPTION(DirectoryNotFoundException, IOException)
VORN_DECLARE_EXCEPTION(EndOfStreamException, IOException)
VORN_DECLARE_EXCEPTION(UnauthorizedAccessException, SystemException)
VORN_DECLARE_EXCEPTION(JsonException, Exception)
VORN_DECLARE_EXCEPTION(CryptographicException, SystemException)

#undef VORN_DECLARE_EXCEPTION

// Argument errors carry the parameter name; the printed message ends with
// " (Parameter 'name')" when a name is given.
class ArgumentException : public SystemException {
public:
    ArgumentException(std::u16string message, std::u16string paramName = {});
    ArgumentException(const std::string& utf8Message, const std::string& paramName = {});
    ArgumentException(const char* utf8Message, const char* paramName = "")
        : ArgumentException(std::string(utf8Message), std::string(paramName)) {}
    const char* KindName() const noexcept override { return "ArgumentException"; }
    std::u16string Message() const override;
    const std::u16string& ParamName() const { return paramName_; }
    // The message without the parameter suffix.
    const std::u16string& BareMessage() const { return message_; }

protected:
    std::u16string paramName_;
};

class ArgumentNullException : public ArgumentException {
public:
    // "Value cannot be null. (Parameter 'name')"
    explicit ArgumentNullException(const std::string& paramName);
    ArgumentNullException(const std::string& paramName, const std::string& utf8Message);
    const char* KindName() const noexcept override { return "ArgumentNullException"; }
};

class ArgumentOutOfRangeException : public ArgumentException {
public:
    // "Specified argument was out of the range of valid values. (Parameter 'name')"
    explicit ArgumentOutOfRangeException(const std::string& paramName);
    ArgumentOutOfRangeException(const std::string& paramName, const std::string& utf8Message);
    ArgumentOutOfRangeException(const std::string& paramName, std::u16string message);
    const char* KindName() const noexcept override { return "ArgumentOutOfRangeException"; }
};

}  // namespace Vorn::Pagewright
