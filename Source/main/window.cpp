// The pane the browser gives an instance: its port, window, position, size and clipping,
// the controller unit that follows its size, and the draw context bound to it.
#include <stdio.h>

#include "main.h"
#include "ogl.h"
#include "qtparse.h"
#include "sphere.h"

NPError NPP_SetWindow(NPP instance, NPWindow* window) {
    int instanceNum = (int)(intptr_t)instance->pdata;
    MyInstanceType* me = &gMyInstances[instanceNum];

    if (window == NULL) {
        puts("NPWindow == nil");
        return NPERR_NO_ERROR;
    }
    NP_Port* npPort = (NP_Port*)window->window;
    if (npPort == NULL) {
        puts("window == nil");
        return NPERR_NO_ERROR;
    }
    // Browsers park hidden panes far off to the left.
    if (window->x < -1000) return NPERR_NO_ERROR;

    me->npWindow = window;
    me->port = npPort->port;
    me->window = GetWindowFromPort(me->port);
    if (!IsValidWindowPtr(me->window)) puts("IsValidWindowPtr == false");

    me->portX = npPort->portx;
    me->portY = npPort->porty;

    me->paneWidth = (SInt32)window->width;
    me->paneHeight = (SInt32)window->height;
    me->clipRect.top = window->clipRect.top;
    me->clipRect.left = window->clipRect.left;
    me->clipRect.bottom = window->clipRect.bottom;
    me->clipRect.right = window->clipRect.right;

    SInt32 sum = me->paneWidth + me->paneHeight;
    me->controllerScale = (float)((double)sum * 0.125);
    if (me->controllerScale < 120.0f)
        me->controllerScale = 120.0f;
    else if (me->controllerScale > 200.0f)
        me->controllerScale = 200.0f;

    // Only a bar that is drawn can settle and clear the flag; a hidden one must not keep the
    // idle handler drawing.
    me->controllerAnimating = me->showController ? 1 : 0;
    me->controllerVelocity = 0.1f;

    OGL_InitDrawContext(instanceNum);

    // The loaders need a live context; without one the file keeps waiting for a later call.
    if (me->fileQueued && me->aglContext != NULL) {
        puts("Parsing the queued file...");
        me->fileQueued = 0;
        if (me->isEquirectangular)
            LoadEquirectangularImage(instanceNum);
        else
            ParseQTMovie(instanceNum);
    }

    OGL_DrawScene(instanceNum);
    return NPERR_NO_ERROR;
}
