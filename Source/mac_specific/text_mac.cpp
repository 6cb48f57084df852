// Strings drawn with the instance's bitmap font, at positions in a 640 x 480 space over the
// pane (y from the bottom); the glyphs keep their pixel size.
#include <GL/gl.h>
#include "AGL.h"
#include "ogl.h"
#include "mac_specific.h"

void OGL_DrawString_Mac(int instanceNum, ConstStr255Param s, GLint x, GLint y) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    aglSetCurrentContext(inst->aglContext);
    OGL_PushState();

    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 640.0, 0.0, 480.0, -10.0, 10.0);
    glMatrixMode(GL_MODELVIEW);

    // The raster position takes the current colour now: that is the caller's text colour.
    glRasterPos2i(x, 400 - y);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

    // Bitmap fragments are textured like any other when a texture target is on, which would
    // tint the glyphs with some texel of the last bound texture; the caller's state comes back.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_RECTANGLE_EXT);
    glListBase(inst->fontListBase);
    glCallLists(s[0], GL_UNSIGNED_BYTE, s + 1);
    glPopAttrib();

    OGL_PopState();
}
