#include "MainSurface.h"

MainSurface* gMainSurface = nullptr;
