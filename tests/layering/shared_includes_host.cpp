// The shared console calls a host only through its hooks: no host header.
#include "tests/layering/host_header.h"
#include DORV_HOST_HEADER
