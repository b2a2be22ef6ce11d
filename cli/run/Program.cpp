#include "cli/run/Program.h"

#include <unistd.h>

namespace Vorn::Pagewright::Cli {

int Program::Ok() { return Ok(static_cast<const std::monostate*>(nullptr)); }

void Program::Answered() {
#ifndef __SANITIZE_ADDRESS__
    // The line went out with write(2); nothing is left in a buffer.
    if (exitWhenAnswered_) ::_exit(0);
#endif
}

int Program::Fail(std::u16string_view error, std::u16string_view message) {
    CliUntypedResponse response;
    response.Success = false;
    response.Error = std::u16string(error);
    response.Message = std::u16string(message);
    WriteResponse(response);
    return 1;
}

}  // namespace Vorn::Pagewright::Cli
