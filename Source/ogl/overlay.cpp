// Overlay primitives: the two matrices saved and restored, the 2D pixel space over the pane,
// textured sprites, and strings in the fixed 640 x 480 text space.
#include <math.h>
#include <string.h>
#include <GL/gl.h>
#include "ogl.h"
#include "mac_specific.h"

void OGL_PushState(void) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void OGL_PopState(void) {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void Set2DSpriteState(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    aglSetCurrentContext(inst->aglContext);
    glDisable(GL_DEPTH_TEST);
    // One unit per pixel, origin at the pane's top-left corner, y downward.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, (GLdouble)inst->paneWidth, (GLdouble)inst->paneHeight, 0.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
}

void DrawASprite(MySpriteType* sprite, float x, float y, float scale, Boolean yIsBottom) {
    glBindTexture(GL_TEXTURE_2D, sprite->textureName);
    float h = sprite->aspectRatio * scale;
    float top = yIsBottom ? y - h : y;
    float bottom = top + h;
    float right = x + scale;
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(x, top);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(x, bottom);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(right, bottom);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(right, top);
    glEnd();
}

void OGL_DrawString(int instanceNum, ConstStr255Param s, GLint x, GLint y) {
    if (gMyInstances[instanceNum].fontLoaded) OGL_DrawString_Mac(instanceNum, s, x, y);
}

// Appends the C string src to the Pascal string s, as far as it fits.
static void AppendToPString(Str255 s, const char* src) {
    size_t len = s[0];
    while (*src != '\0' && len < 255) s[++len] = (unsigned char)*src++;
    s[0] = (unsigned char)len;
}

void NumToString(SInt32 theNum, Str255 theString) {
    char digits[12];
    int n = 0;
    // Worked in 64 bits so that the most negative value has a magnitude too.
    SInt64 v = theNum;
    Boolean negative = v < 0;
    if (negative) v = -v;
    do {
        digits[n++] = (char)('0' + (int)(v % 10));
        v /= 10;
    } while (v != 0);

    int len = 0;
    if (negative) theString[++len] = '-';
    while (n > 0) theString[++len] = (unsigned char)digits[--n];
    theString[0] = (unsigned char)len;
}

void FloatToDrawString(float f, Str255 out) {
    // Values beyond the 32-bit range (and NaN) have no whole part to convert; they are held at
    // the range's ends (NaN as 0) instead of converting out of range.
    SInt32 whole;
    if (isnan(f))
        whole = 0;
    else if (f >= 2147483648.0f)
        whole = 2147483647;
    else if (f <= -2147483648.0f)
        whole = (SInt32)(-2147483647 - 1);
    else
        whole = (SInt32)f;

    // The fraction is truncated, not rounded.
    float fraction = (fabsf(f) - fabsf((float)whole)) * 10000.0f;
    SInt32 digits = 0;
    if (fraction > 0.0f && fraction < 10000.0f) digits = (SInt32)fraction;

    if (whole == 0 && f < 0.0f) {
        out[0] = 2;
        out[1] = '-';
        out[2] = '0';
    } else {
        NumToString(whole, out);
    }
    AppendToPString(out, ".");
    if (digits >= 1 && digits <= 999) {
        if (digits <= 999) AppendToPString(out, "0");
        if (digits <= 99) AppendToPString(out, "0");
        if (digits <= 9) AppendToPString(out, "0");
    }
    Str255 digitString;
    NumToString(digits, digitString);
    size_t len = out[0];
    for (int i = 1; i <= digitString[0] && len < 255; i++) out[++len] = digitString[i];
    out[0] = (unsigned char)len;
}

void OGL_DrawInt(int instanceNum, int f, GLint x, GLint y) {
    Str255 s;
    NumToString(f, s);
    if (gMyInstances[instanceNum].fontLoaded) OGL_DrawString_Mac(instanceNum, s, x, y);
}

void OGL_DrawFloat(int instanceNum, float f, GLint x, GLint y) {
    Str255 s;
    FloatToDrawString(f, s);
    if (gMyInstances[instanceNum].fontLoaded) OGL_DrawString_Mac(instanceNum, s, x, y);
}
