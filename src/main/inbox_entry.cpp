// appgen-inbox: the coordinator's inbox of applications.

#include <iostream>
#include <string>
#include <vector>

#include "inbox/command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return appgen::inbox::RunInbox(arguments, std::cout, std::cerr, APPGEN_VERSION);
}
