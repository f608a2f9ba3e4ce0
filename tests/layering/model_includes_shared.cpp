// The PC model sits below the shared console.
#include "platform/shared/shared.h"
