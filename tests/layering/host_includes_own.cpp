// The control: a host sees its own header and the shared one.
#include "tests/layering/host_header.h"
#include DORV_HOST_HEADER
#include "platform/shared/shared.h"
