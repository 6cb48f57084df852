// The sphere, and equirectangular loading.
#pragma once
#include "MacTypes.h"

void DrawTheSphere(int instanceNum);
void LoadEquirectangularImage(int instanceNum);
