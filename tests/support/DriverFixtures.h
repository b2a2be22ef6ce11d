#pragma once

// The fixture documents of the find/replace driver tests.

#include <string>

#include "support/TestSupport.h"

namespace Vorn::Pagewright::Testing::Driver {

// Absolute path of a file in tests/text/driver/fixtures.
inline std::string Fixture(const std::string& name) { return SourcePath("tests/text/driver/fixtures/" + name); }

}  // namespace Vorn::Pagewright::Testing::Driver
