#include "simulator/sim.h"
