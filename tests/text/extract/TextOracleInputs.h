#pragma once

// The generated inputs of the text oracle tests (see
// make_text_oracle_inputs.py), made once per process.

#include <string>

#include "support/TestSupport.h"

namespace Vorn::Pagewright::Testing {

// The folder holding the generated files; empty when they could not be made
// (the reason is in TextOracleInputsError()).
inline std::string& TextOracleInputsError() {
    static std::string error;
    return error;
}

inline const std::string& TextOracleInputs() {
    static const std::string dir = [] {
        std::string d = TempDir();
        CommandResult r = RunCommand("/usr/bin/python3 " +
                                     ShellQuote(SourcePath("tests/text/extract/make_text_oracle_inputs.py")) + " " +
                                     ShellQuote(d) + " 2>&1");
        if (r.exitCode != 0) {
            TextOracleInputsError() = r.out + r.err;
            return std::string();
        }
        return d;
    }();
    return dir;
}

}  // namespace Vorn::Pagewright::Testing
