/*
 * Turns a captured exception into the kind and message pair of the error envelope. DescribeError
 * rethrows the exception and lets the first matching handler choose the answer, so the order of
 * the handlers is part of the logic: a base class has to come after the classes derived from it.
 * Most standard library failures get a fixed text through Ascii, while the tool's own errors and
 * system errors supply their own message.
 */
#include "cli/run/ErrorReport.h"

#include <functional>
#include <ios>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <variant>

#include "core/support/Exceptions.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Cli {

namespace {

ErrorReport Ascii(const char* kind, const char* message) {
    return {Text::Utf8Decode(kind), Text::Utf8Decode(message)};
}

}  // namespace

// The pointer must hold an exception, since rethrowing a null exception_ptr is undefined. The last
// handler catches everything, so whatever was thrown ends as a report.
ErrorReport DescribeError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        // Tested first, so an error of the tool keeps its own kind and message even where a later
        // handler would fit it too.
        return {Text::Utf8Decode(e.KindName()), e.Message()};
    } catch (const std::bad_alloc&) {
        return Ascii("OutOfMemoryException",
                     "Insufficient memory to continue the execution of the program.");
    } catch (const std::length_error&) {
        // Raised when a string or vector is asked to grow beyond its maximum size, hence the same
        // report as a failed allocation.
        return Ascii("OutOfMemoryException",
                     "Insufficient memory to continue the execution of the program.");
    } catch (const std::out_of_range&) {
        return Ascii("ArgumentOutOfRangeException",
                     "Specified argument was out of the range of valid values.");
    } catch (const std::invalid_argument&) {
        return Ascii("ArgumentException", "Value does not fall within the expected range.");
    } catch (const std::domain_error&) {
        return Ascii("ArgumentException", "Value does not fall within the expected range.");
    } catch (const std::overflow_error&) {
        return Ascii("OverflowException", "Arithmetic operation resulted in an overflow.");
    } catch (const std::underflow_error&) {
        return Ascii("OverflowException", "Arithmetic operation resulted in an overflow.");
    } catch (const std::range_error&) {
        return Ascii("OverflowException", "Arithmetic operation resulted in an overflow.");
    } catch (const std::system_error& e) {
        // File-system and stream failures of the runtime.
        return {u"IOException", Text::Utf8Decode(e.code().message())};
    } catch (const std::bad_optional_access&) {
        return Ascii("InvalidOperationException", "Nullable object must have a value.");
    } catch (const std::bad_variant_access&) {
        // This class derives from std::exception and not from std::bad_cast, so the handler below
        // would not catch it.
        return Ascii("InvalidCastException", "Specified cast is not valid.");
    } catch (const std::bad_cast&) {
        return Ascii("InvalidCastException", "Specified cast is not valid.");
    } catch (const std::bad_function_call&) {
        return Ascii("NullReferenceException", "Object reference not set to an instance of an object.");
    } catch (const std::bad_weak_ptr&) {
        return Ascii("NullReferenceException", "Object reference not set to an instance of an object.");
    } catch (const std::exception& e) {
        // Must stay behind the specific handlers: it matches every standard exception and would
        // hide their kinds.
        return {u"Exception", Text::Utf8Decode(e.what())};
    } catch (...) {
        return Ascii("Exception", "An unexpected error occurred.");
    }
}

}  // namespace Vorn::Pagewright::Cli
