// tests/layering/host_header.h: the header of the host this build is for.
#ifdef _WIN32
#define DORV_HOST_HEADER "platform/windows/host.h"
#define DORV_OTHER_HOST_HEADER "platform/linux/host.h"
#else
#define DORV_HOST_HEADER "platform/linux/host.h"
#define DORV_OTHER_HOST_HEADER "platform/windows/host.h"
#endif
