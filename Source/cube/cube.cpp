// The cubic panorama: six textured quads around the eye, turned by tilt and pan, plus the
// fade-in of the panorama and the fade-out of the logo that every loaded frame advances.
#include <GL/gl.h>
#include "Instances.h"
#include "ogl.h"
#include "cube.h"

typedef struct Point3D {
    GLfloat x, y, z;
} Point3D;

typedef struct TextureUV {
    GLfloat u, v;
} TextureUV;

// Front, right, back, left, top, bottom: the order the faces are stored in. Every face reads
// upright and unmirrored from inside; v = 0 is the top row of its image.
static const Point3D coords[6][4] = {
    {{-250, 250, -250}, {-250, -250, -250}, {250, -250, -250}, {250, 250, -250}},
    {{250, 250, -250}, {250, -250, -250}, {250, -250, 250}, {250, 250, 250}},
    {{-250, 250, 250}, {-250, -250, 250}, {250, -250, 250}, {250, 250, 250}},
    {{-250, 250, -250}, {-250, -250, -250}, {-250, -250, 250}, {-250, 250, 250}},
    {{-250, 250, -250}, {-250, 250, 250}, {250, 250, 250}, {250, 250, -250}},
    {{-250, -250, -250}, {-250, -250, 250}, {250, -250, 250}, {250, -250, -250}},
};

static const TextureUV uvs[6][4] = {
    {{0, 0}, {0, 1}, {1, 1}, {1, 0}},
    {{0, 0}, {0, 1}, {1, 1}, {1, 0}},
    {{1, 0}, {1, 1}, {0, 1}, {0, 0}},
    {{1, 0}, {1, 1}, {0, 1}, {0, 0}},
    {{0, 1}, {0, 0}, {1, 0}, {1, 1}},
    {{0, 0}, {0, 1}, {1, 1}, {1, 0}},
};

// The preamble the cube and the sphere share: blending off, the view's rotations, and once the
// textures exist the texture target, the fade-in of the panorama, the fade-out of the logo and
// the fade colour. Returns the target, or 0 while there is nothing to draw.
GLenum BeginPanorama(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];

    glDisable(GL_BLEND);
    // Tilt about the eye's horizontal axis after pan about the world's vertical: the horizon
    // stays level.
    glRotatef(inst->tilt, 1.0f, 0.0f, 0.0f);
    glRotatef(inst->pan, 0.0f, 1.0f, 0.0f);

    if (!inst->texturesReady) return 0;

    GLenum target = inst->nonPowerOfTwo ? GL_TEXTURE_RECTANGLE_EXT : GL_TEXTURE_2D;
    glEnable(target);

    inst->fadeLevel += inst->frameTime;
    if (inst->fadeLevel > 1.0f) inst->fadeLevel = 1.0f;
    if (inst->fadeLevel > 0.3) {
        inst->splashAlpha -= 1.9 * inst->frameTime;
        if (inst->splashAlpha < 0.0f) inst->splashAlpha = 0.0f;
    }

    glColor3f(inst->fadeLevel, inst->fadeLevel, inst->fadeLevel);
    return target;
}

void DrawTheCube(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];

    GLenum target = BeginPanorama(instanceNum);
    if (!target) return;

    // Rectangle textures are addressed in texels.
    GLfloat uScale = inst->nonPowerOfTwo ? (GLfloat)inst->textureWidth : 1.0f;
    GLfloat vScale = inst->nonPowerOfTwo ? (GLfloat)inst->textureHeight : 1.0f;
    for (int f = 0; f < 6; f++) {
        glBindTexture(target, inst->faceTextures[f]);
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; k++) {
            glTexCoord2f(uvs[f][k].u * uScale, uvs[f][k].v * vScale);
            glVertex3fv(&coords[f][k].x);
        }
        glEnd();
    }
}
