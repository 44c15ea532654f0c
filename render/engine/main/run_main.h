// The render helper's command line: the usage text and the mode dispatch.
// Portable: the Windows entry point only gathers the arguments and runs
// `run_main`.
#pragma once

#include <string>
#include <vector>

#include "base/helper_options.h"
#include "engine/modes/cli.h"

namespace tarnwick::render {

void print_usage(const Helper_Io& io);
void print_fixture_usage(const Helper_Io& io);

// Runs the helper on its arguments (without the program name) with the
// options record read at the program's start; returns the exit code.
int run_main(const std::vector<std::string>& args, const Helper_Options& helper, const Helper_Io& io);

}  // namespace tarnwick::render
