#include "MainSurface.h"

hv::MainSurface* hv::mainSurface = nullptr;
