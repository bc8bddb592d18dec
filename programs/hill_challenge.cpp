// skirmond-hill challenge and show (hill_challenge.h).
#include "programs/hill_challenge.h"

namespace skirmond_hill {

int kept_hill_main(int, char**) { return 2; }

}  // namespace skirmond_hill
