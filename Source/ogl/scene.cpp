// One frame of one instance: clear, camera, panorama, overlays, thumbnail, swap.
#include <stdio.h>
#include <GL/gl.h>
#include <GL/glu.h>
#include "AGL.h"
#include "ogl.h"
#include "cube.h"
#include "sphere.h"
#include "mac_specific.h"

#ifndef GL_PROGRAM_ERROR_STRING_ARB
// Draws a complete frame for one plugin instance and reports GL errors along the way.
// OGL_DrawScene makes the instance's context current, sets the camera and draws the panorama, then
// the flat overlays, then the thumbnail, and swaps buffers last. Later layers cover earlier ones,
// so the order of these calls is the layering. The static helpers rely on the context made current
// there, and they read their fades, scales and loading progress from the instance's entry in
// gMyInstances.
#define GL_PROGRAM_ERROR_STRING_ARB 0x8874
#endif

// Fetches one recorded error, which glGetError also clears, and returns it after printing its
// name. Zero means nothing was recorded.
GLenum OGL_CheckError(void) {
    GLenum err = glGetError();
    if (err == GL_NO_ERROR) return 0;
    switch (err) {
        case GL_INVALID_ENUM:
            puts("OGL_CheckError: GL_INVALID_ENUM");
            break;
        case GL_INVALID_VALUE:
            puts("OGL_CheckError: GL_INVALID_VALUE");
            break;
        case GL_INVALID_OPERATION: {
            puts("OGL_CheckError: GL_INVALID_OPERATION");
            // A faulty vertex or fragment program also shows up as an invalid operation, so the
            // program error string may tell more. It can be null or empty, hence both tests.
            const GLubyte* programError = glGetString(GL_PROGRAM_ERROR_STRING_ARB);
            if (programError != NULL && programError[0] != '\0') puts((const char*)programError);
            break;
        }
        case GL_STACK_OVERFLOW:
            puts("OGL_CheckError: GL_STACK_OVERFLOW");
            break;
        case GL_STACK_UNDERFLOW:
            puts("OGL_CheckError: GL_STACK_UNDERFLOW");
            break;
        case GL_OUT_OF_MEMORY:
            puts("OGL_CheckError: GL_OUT_OF_MEMORY");
            break;
        default:
            printf("OGL_CheckError: some other error %d\n", (int)err);
            break;
    }
    return err;
}

// One untextured progress bar for fraction p of its full length.
static void DrawProgressBar(float s, float p, GLfloat r, GLfloat g, GLfloat b) {
    float left = 0.23f * s;
    float top = 0.9f * s;
    float bottom = top + 0.09f * s;
    float right = left + 0.925f * s * p;
    glDisable(GL_TEXTURE_2D);
    glColor3f(r, g, b);
    glBegin(GL_QUADS);
    glVertex2f(left, top);
    glVertex2f(left, bottom);
    glVertex2f(right, bottom);
    glVertex2f(right, top);
    glEnd();
    glColor3f(1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
}

// Text line, logo, progress bars and controller bar over the panorama.
static void DrawOverlays(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];

    OGL_PushState();
    float s = inst->controllerScale * 1.3f;
    float fade = inst->fadeLevel;

    // Rectangle texturing takes precedence over GL_TEXTURE_2D when both are enabled, so it has to
    // be off before 2D textures are drawn.
    if (inst->nonPowerOfTwo) glDisable(GL_TEXTURE_RECTANGLE_EXT);

    if (inst->overlayText[0] != 0 && inst->fadeLevel > 0.0f) {
        glEnable(GL_BLEND);
        // The black copy lies one unit off in both directions and is drawn first, so it becomes a
        // shadow behind the white text.
        glColor4f(0.0f, 0.0f, 0.0f, inst->textAlpha);
        OGL_DrawString(instanceNum, inst->overlayText, 224, 397);
        glColor4f(1.0f, 1.0f, 1.0f, inst->textAlpha);
        OGL_DrawString(instanceNum, inst->overlayText, 223, 396);

        // Minimizing the controller fades the text out with it.
        if (inst->controllerMinimized) {
            // The step follows the drawing, so it shows in the next frame. With a frameTime of
            // 0.02 alpha moves by 0.06, and a full fade takes 17 frames. Alpha stands still while
            // there is no text or fadeLevel is zero.
            inst->textAlpha = inst->textAlpha - 3.0 * inst->frameTime;
            if (inst->textAlpha < 0.0f) inst->textAlpha = 0.0f;
        } else {
            inst->textAlpha = inst->textAlpha + 3.0 * inst->frameTime;
            if (inst->textAlpha > 1.0f) inst->textAlpha = 1.0f;
        }
    }

    Set2DSpriteState(instanceNum);
    glEnable(GL_TEXTURE_2D);

    // The thumbnail takes the middle of the pane, so logo and bars make room for it.
    if (inst->thumbnailURL[0] != '\0') s = s * 0.6f;

    if (inst->splashAlpha > 0.0f) {
        glColor4f(1.0f, 1.0f, 1.0f, inst->splashAlpha);
        DrawASprite(&inst->sprites[kSpriteLogo], 0.0f, 0.0f, 2.5f * s, false);
        glColor3f(1.0f, 1.0f, 1.0f);
    }

    if (inst->isDownloading) {
        SInt32 received = (SInt32)inst->bytesReceived;
        SInt32 length = (SInt32)inst->streamLength;
        float p = 0.0f;
        // Until both counts are nonzero the bar has no length, which also keeps a zero length out
        // of the division.
        if (received != 0 && length != 0) p = (float)received / (float)length;
        DrawProgressBar(s, p, 0.8f, 0.0f, 0.0f);

        if (inst->isEquirectangular)
            p = (float)(inst->loadingIndex + 1) * 0.125f;
        else
            p = (float)(inst->loadingIndex + 1) * (1.0f / 6.0f);
        DrawProgressBar(s, p, 0.0f, 0.6f, 0.0f);
    }

    if (fade != 0.0f && inst->showController) DrawControllerBar(instanceNum);

    OGL_PopState();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_RECTANGLE_EXT);
}

// The thumbnail preview: turns sideways out of the picture as the logo fades.
static void DrawThumbnail(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    if (!inst->thumbnailLoaded || !(inst->splashAlpha > 0.01f)) return;

    OGL_PushState();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(80.0, inst->paneAspect, 10.0, 2000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0.0, 0.0, 0.0, 0.0, 0.0, -1.0, 0.0, 1.0, 0.0);

    // The quad lies 400 units ahead and the turn is about the eye, so it swings away to the left
    // instead of spinning in place. A splashAlpha of 1 gives 0 degrees, 0.5 gives 50.
    glRotatef((1.0f - inst->splashAlpha) * 100.0f, 0.0f, 1.0f, 0.0f);

    if (inst->nonPowerOfTwo) glDisable(GL_TEXTURE_RECTANGLE_EXT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, inst->thumbnailTexture);

    float scale = inst->thumbnailScale;
    float w = 140.0f * scale;
    // Shape 1 is a square, any other shape twice as wide as high: 280 by 140 units at scale 1.
    float h = (inst->thumbnailShape == 1) ? 140.0f * scale : 70.0f * scale;
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-w, h, -400.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-w, -h, -400.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(w, -h, -400.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(w, h, -400.0f);
    glEnd();

    glColor3f(1.0f, 1.0f, 1.0f);
    OGL_PopState();
}

void OGL_DrawScene(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    if (inst->aglContext == NULL) return;

    CalcFramesPerSecond_Mac(instanceNum);
    aglSetCurrentContext(inst->aglContext);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

    if (aglGetError() != AGL_NO_ERROR) puts("OGL_DrawScene: aglGetError()!!!");
    // Errors left from before this frame are taken out here, so that the later checks point at the
    // drawing stage just finished.
    if (OGL_CheckError() != 0) puts("OGL_DrawScene: glGetError()!!!");

    glClear(GL_COLOR_BUFFER_BIT);

    aglSetCurrentContext(inst->aglContext);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(inst->fov, inst->paneAspect, 10.0, 2000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The camera stays at the origin looking down the negative z axis. Only fov and the pane's
    // aspect change the view here.
    gluLookAt(0.0, 0.0, 0.0, 0.0, 0.0, -1.0, 0.0, 1.0, 0.0);

    if (inst->isEquirectangular)
        DrawTheSphere(instanceNum);
    else
        DrawTheCube(instanceNum);
    if (OGL_CheckError() != 0) puts("OGL_DrawScene: glGetError() After drawing cube or sphere.");

    DrawOverlays(instanceNum);
    DrawThumbnail(instanceNum);
    if (OGL_CheckError() != 0) puts("OGL_DrawScene: glGetError() After drawing sprites");

    aglSwapBuffers(inst->aglContext);
}
