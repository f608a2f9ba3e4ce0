// The two hosts stand side by side: neither includes the other.
#include "tests/layering/host_header.h"
#include DORV_OTHER_HOST_HEADER
