/*
 * Passes the process arguments on unchanged and returns the result as the exit code.
 */
#include "cli/run/Program.h"

int main(int argc, char** argv) { return Vorn::Pagewright::Cli::Program::RunFromMain(argc, argv); }
