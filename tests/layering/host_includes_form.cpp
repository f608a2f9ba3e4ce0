// A host does not reach up into the layers above the platform.
#include "form/form.h"
