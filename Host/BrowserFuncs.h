// The browser's function table as both hosts (orvalund-view and the web host) fill it.
#pragma once
#include "npapi.h"

// Size, version and every entry: what a host does not offer answers with an error or does
// nothing, the status line is dropped and the user agent is empty. Each host then sets its own.
void FillDefaultBrowserFuncs(NPNetscapeFuncs* f);
