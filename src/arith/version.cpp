// The version the library was built as; the numbers live in moddet.h.
#include "moddet.h"

extern "C" const char *moddet_version(void) { return MODDET_VERSION_STRING; }
