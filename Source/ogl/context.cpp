// The draw context's portable half: the fixed OpenGL state every frame relies on, and the order
// in which the context, font, sprites and thumbnail come to life and go away.
#include <stdio.h>
#include <GL/gl.h>
#include "ogl.h"
#include "mac_specific.h"
#include "texture.h"

static const GLfloat color[4] = {1.0f, 1.0f, 1.0f, 1.0f};

void OGL_InitDrawContext(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];

    // A non-zero result means either a refreshed existing context or a failure; neither needs
    // the one-time set-up below.
    if (OGL_CreateDrawContext_Mac(instanceNum) != 0) return;

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, color);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_NORMALIZE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);

    if (aglGetError() != AGL_NO_ERROR) puts("OGL_InitDrawContext: aglGetError()!!!");
    puts("OpenGL draw context created!");

    OGL_InitFont_Mac(instanceNum);
    // Sprites and thumbnail make textures, so they need the context current, which it is now.
    LoadSpritesForInstance(instanceNum);
    SetPaneClipRect_Mac(instanceNum);
    if (inst->thumbnailURL[0] != '\0') LoadThumbnail(instanceNum, inst->streamURL);

    OGL_DrawScene(instanceNum);
}

void OGL_DisposeDrawContext(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    if (inst->aglContext == NULL) return;

    if (inst->fontLoaded) {
        OGL_FreeFont_Mac(instanceNum);
        inst->fontLoaded = 0;
    }
    OGL_DisposeDrawContext_Mac(instanceNum);
    inst->aglContext = NULL;
}
