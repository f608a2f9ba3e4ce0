// The program's entry sees what the editor sees: no host header.
#include "tests/layering/host_header.h"
#include DORV_HOST_HEADER
