// The server in a build without cpp-httplib (serve.h): skirmond-hill then
// offers no serve, so the command is never reached.
#include "serve.h"

namespace skirmond_hill {

bool serve_built() { return false; }

int serve_command(int, char**) { return 2; }

}  // namespace skirmond_hill
