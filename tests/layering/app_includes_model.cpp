// Above the platform only platform.h is seen, not the PC model's header.
#include "platform/pc_machine.h"
