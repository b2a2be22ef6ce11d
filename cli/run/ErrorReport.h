#pragma once

// What the error envelope says about a failure: the kind's short name and
// the message.

#include <exception>
#include <string>

namespace Vorn::Pagewright::Cli {

struct ErrorReport {
    std::u16string kind;
    std::u16string message;
};

// Describes any exception: the tool's own kinds by their name and message;
// failures of the C++ runtime (out of memory, a bad access) by the matching
// kind of the tool and a fixed message; anything else as "Exception".
ErrorReport DescribeError(const std::exception_ptr& error);

}  // namespace Vorn::Pagewright::Cli
