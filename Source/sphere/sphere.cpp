// The equirectangular panorama: a sphere of radius 500 around the eye, tessellated anew every
// frame, each of its eight sections carrying one section texture.
#include <math.h>
#include <string.h>
#include <GL/gl.h>
#include "Instances.h"
#include "cube.h"
#include "ogl.h"
#include "sphere.h"

#define kSphereRadius 500.0
#define kStrips 20
#define kColumns 40

// Longitude start/end, latitude start/end of each section: the top row of the image first,
// then the bottom row, each from longitude 0 (+X) towards +Z.
static const double kSliceTheta[8][4] = {
    {0.0, M_PI / 2.0, 0.0, M_PI / 2.0},
    {M_PI / 2.0, M_PI, 0.0, M_PI / 2.0},
    {M_PI, 3.0 * M_PI / 2.0, 0.0, M_PI / 2.0},
    {3.0 * M_PI / 2.0, 2.0 * M_PI, 0.0, M_PI / 2.0},
    {0.0, M_PI / 2.0, -M_PI / 2.0, 0.0},
    {M_PI / 2.0, M_PI, -M_PI / 2.0, 0.0},
    {M_PI, 3.0 * M_PI / 2.0, -M_PI / 2.0, 0.0},
    {3.0 * M_PI / 2.0, 2.0 * M_PI, -M_PI / 2.0, 0.0},
};

void DrawTheSphere(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    double sliceTheta[8][4];
    memcpy(sliceTheta, kSliceTheta, sizeof(sliceTheta));

    GLenum target = BeginPanorama(instanceNum);
    if (!target) return;

    // Rectangle textures are addressed in texels.
    double uScale = inst->nonPowerOfTwo ? (double)inst->textureWidth : 1.0;
    double vScale = inst->nonPowerOfTwo ? (double)inst->textureHeight : 1.0;

    for (int i = 0; i < 8; i++) {
        double theta0 = sliceTheta[i][0];
        double dTheta = sliceTheta[i][1] - theta0;
        double phi0 = sliceTheta[i][2];
        double dPhi = sliceTheta[i][3] - phi0;

        glBindTexture(target, inst->faceTextures[i]);

        double phiA = phi0;
        for (int j = 1; j <= kStrips; j++) {
            double phiB = phi0 + (j * dPhi) * 0.05;
            // The texture's first row lies at the higher latitude.
            double vA = 1.0 - 2.0 * (j - 1) * 0.025;
            double vB = 1.0 - 2.0 * j * 0.025;
            double cosA = cos(phiA), sinA = sin(phiA);
            double cosB = cos(phiB), sinB = sin(phiB);

            glBegin(GL_TRIANGLE_STRIP);
            for (int k = 0; k <= kColumns; k++) {
                double theta = theta0 + (k * dTheta) * 0.025;
                double u = k * 0.025;
                double cosT = cos(theta), sinT = sin(theta);

                glTexCoord2f((GLfloat)(u * uScale), (GLfloat)(vA * vScale));
                glVertex3f((GLfloat)(kSphereRadius * cosA * cosT), (GLfloat)(kSphereRadius * sinA),
                           (GLfloat)(kSphereRadius * cosA * sinT));
                glTexCoord2f((GLfloat)(u * uScale), (GLfloat)(vB * vScale));
                glVertex3f((GLfloat)(kSphereRadius * cosB * cosT), (GLfloat)(kSphereRadius * sinB),
                           (GLfloat)(kSphereRadius * cosB * sinT));
            }
            glEnd();
            phiA = phiB;
        }
    }
}
