// The render helper's command line: the usage text and the mode dispatch.
// Portable: the Windows entry point only gathers the arguments and runs
// `run_main`.
#pragma once

#include <string>
#include <vector>

#include "engine/modes/cli.h"

namespace tarnwick::render {

void print_usage(const Helper_Io& io);
void print_fixture_usage(const Helper_Io& io);

// Runs the helper on its arguments (without the program name); returns the
// exit code.
int run_main(const std::vector<std::string>& args, const Helper_Io& io);

}  // namespace tarnwick::render
