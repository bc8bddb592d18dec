// skirmond-hill serve: every hill of a folder (one store a hill, DIR/NAME.db)
// over HTTP. Players submit warriors through a form or the JSON API; each
// hill's worker plays its queue, kept in the store, one submission at a time
// through the same challenge as `skirmond-hill challenge` (kept_hill.h), and
// the pages are the page `show --html` writes, with the server's navigation.
#pragma once

namespace skirmond_hill {

// skirmond-hill serve ...; argv[0] is the command's name.
int serve_command(int argc, char** argv);

// Whether the server was built (with cpp-httplib); serve_none.cpp stands in
// without it.
bool serve_built();

}  // namespace skirmond_hill
