// appgen on a web page: the entry point of the WebAssembly build (scripts/web.sh). The
// page has no command line; it hands the program to the web front-end.

#include "hosts/web/web.h"
#include "main/program.h"

int main() {
  return appgen::RunOnPage(appgen::RunAppgen);
}
