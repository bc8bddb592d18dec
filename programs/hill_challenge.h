// skirmond-hill challenge and skirmond-hill show: a hill of its own, kept in
// the store (hill_store.h). A challenger plays every member once, the hill is
// ranked with it, and past the hill's size the lowest is pushed off.
#pragma once

namespace skirmond_hill {

// The program's main for `challenge ...` and `show ...`; argv[0] is the
// subcommand.
int kept_hill_main(int argc, char** argv);

}  // namespace skirmond_hill
