// Enables and attributes: glEnable/glDisable/glIsEnabled, glPushAttrib/glPopAttrib, the
// client attribute stack, blending and colour material.
#include "Context.h"

using namespace ff;

namespace {

// Takes the whole snapshot whatever the mask says; glPopAttrib picks from it by mask later. A
// field added to Attrib has to be copied here and written back there, or a pop would restore an
// unset value.
void CopyAttribs(Attrib* a, const FFContext* c) {
    a->enables = c->enables;
    memcpy(a->color, c->color, sizeof a->color);
    memcpy(a->tex, c->tex, sizeof a->tex);
    a->raster = c->raster;
    a->blendSrc = c->blendSrc;
    a->blendDst = c->blendDst;
    memcpy(a->clearColor, c->clearColor, sizeof a->clearColor);
    memcpy(a->viewport, c->viewport, sizeof a->viewport);
    memcpy(a->scissor, c->scissor, sizeof a->scissor);
    a->bound2D = c->bound2D;
    a->boundRect = c->boundRect;
    a->listBase = c->listBase;
}

// The capabilities offered, where each is kept, and whether WebGL itself has it (the others
// the layer applies as it draws).
struct Capability {
    GLenum cap;
    // A pointer to member rather than an address, so one constant table serves the live enables of
    // a context and the copies saved on the attribute stack alike.
    bool Enables::*flag;
    // When false, the switch is only remembered in the context: WebGL knows nothing of
    // GL_TEXTURE_2D as a capability, for example, so passing it on would raise an error there.
    bool webgl;
};
const Capability kCapabilities[] = {
    {GL_TEXTURE_2D, &Enables::texture2D, false},
    {GL_TEXTURE_RECTANGLE_EXT, &Enables::textureRect, false},
    {GL_COLOR_MATERIAL, &Enables::colorMaterial, false},
    // No lighting here, so neither has a visible effect; kept for glIsEnabled and glPopAttrib.
    {GL_NORMALIZE, &Enables::normalize, false},
    {GL_BLEND, &Enables::blend, true},
    {GL_CULL_FACE, &Enables::cullFace, true},
    {GL_DEPTH_TEST, &Enables::depthTest, true},
    {GL_SCISSOR_TEST, &Enables::scissorTest, true},
};

// A linear search of the short table. Null means the capability is not offered, which both callers
// turn into GL_INVALID_ENUM.
const Capability* FindCapability(GLenum cap) {
    for (const Capability& k : kCapabilities)
        if (k.cap == cap) return &k;
    return nullptr;
}

void SetCapability(FFContext* c, GLenum cap, bool on) {
    const Capability* k = FindCapability(cap);
    if (!k) {
        // Lighting, fog and the rest are not offered; saying so beats drawing wrongly.
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    // The context's copy is written for each known capability, because glIsEnabled and
    // glPushAttrib read it and do not ask WebGL. Enabling GL_BLEND sets the flag and calls WebGL;
    // enabling GL_TEXTURE_2D stops at the flag.
    c->enables.*k->flag = on;
    if (k->webgl) on ? emscripten_glEnable(cap) : emscripten_glDisable(cap);
}

// Goes through SetCapability so that the flags and WebGL change together; assigning the struct
// alone would leave WebGL with the old blend, cull, depth and scissor switches. The capabilities
// come from the table itself, so the error path is not reached.
void ApplyEnables(FFContext* c, const Enables& e) {
    for (const Capability& k : kCapabilities) SetCapability(c, k.cap, e.*k.flag);
}

}  // namespace

extern "C" void glEnable(GLenum cap) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    SetCapability(c, cap, true);
}

extern "C" void glDisable(GLenum cap) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    SetCapability(c, cap, false);
}

// Answers from the context's own flags, which also covers the capabilities WebGL lacks.
extern "C" GLboolean glIsEnabled(GLenum cap) {
    FF_CONTEXT_OUTSIDE_BEGIN_R(c, GL_FALSE);
    const Capability* k = FindCapability(cap);
    if (!k) {
        SetError(c, GL_INVALID_ENUM);
        return GL_FALSE;
    }
    return c->enables.*k->flag;
}

extern "C" void glPushAttrib(GLbitfield mask) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    // Tested before anything is copied, so a push on a full stack changes nothing but the error.
    // With kAttribStackDepth entries saved, the next push is refused.
    if ((int)c->attribStack.size() >= kAttribStackDepth) {
        SetError(c, GL_STACK_OVERFLOW);
        return;
    }
    Attrib a;
    a.mask = mask;
    CopyAttribs(&a, c);
    c->attribStack.push_back(a);
}

extern "C" void glPopAttrib(void) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if (c->attribStack.empty()) {
        SetError(c, GL_STACK_UNDERFLOW);
        return;
    }
    // Copied out before pop_back, since a reference to the last entry would dangle once it is
    // removed.
    Attrib a = c->attribStack.back();
    c->attribStack.pop_back();
    // Some switches belong to two groups: blend, scissor and the texture targets are restored here
    // and again under their own bits below. Both come from the same snapshot, so with both bits
    // set the second write repeats the first.
    if (a.mask & GL_ENABLE_BIT) ApplyEnables(c, a.enables);
    // The current colour, texture coordinates and raster state live in the context alone, so
    // copying them back is enough. The groups that WebGL mirrors need a call as well.
    if (a.mask & GL_CURRENT_BIT) {
        memcpy(c->color, a.color, sizeof c->color);
        memcpy(c->tex, a.tex, sizeof c->tex);
        c->raster = a.raster;
    }
    if (a.mask & GL_COLOR_BUFFER_BIT) {
        SetCapability(c, GL_BLEND, a.enables.blend);
        c->blendSrc = a.blendSrc;
        c->blendDst = a.blendDst;
        // WebGL keeps its own blend factors, clear colour, viewport and scissor box. Each is sent
        // again after the context's copy is restored, or the two would disagree until the next
        // explicit call.
        emscripten_glBlendFunc(c->blendSrc, c->blendDst);
        memcpy(c->clearColor, a.clearColor, sizeof c->clearColor);
        emscripten_glClearColor(c->clearColor[0], c->clearColor[1], c->clearColor[2], c->clearColor[3]);
    }
    if (a.mask & GL_VIEWPORT_BIT) {
        memcpy(c->viewport, a.viewport, sizeof c->viewport);
        emscripten_glViewport(c->viewport[0], c->viewport[1], c->viewport[2], c->viewport[3]);
    }
    if (a.mask & GL_SCISSOR_BIT) {
        SetCapability(c, GL_SCISSOR_TEST, a.enables.scissorTest);
        memcpy(c->scissor, a.scissor, sizeof c->scissor);
        emscripten_glScissor(c->scissor[0], c->scissor[1], c->scissor[2], c->scissor[3]);
    }
    if (a.mask & GL_TEXTURE_BIT) {
        SetCapability(c, GL_TEXTURE_2D, a.enables.texture2D);
        SetCapability(c, GL_TEXTURE_RECTANGLE_EXT, a.enables.textureRect);
        // A texture deleted meanwhile leaves the binding at 0.
        c->bound2D = c->textures.count(a.bound2D) ? a.bound2D : 0;
        // The same check for the rectangle binding. BoundTexture's callers use its result without
        // a null test, so a bound name must be 0 or present in c->textures.
        c->boundRect = c->textures.count(a.boundRect) ? a.boundRect : 0;
    }
    if (a.mask & GL_LIST_BIT) c->listBase = a.listBase;
}

extern "C" void glPushClientAttrib(GLbitfield mask) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if ((int)c->clientStack.size() >= kAttribStackDepth) {
        SetError(c, GL_STACK_OVERFLOW);
        return;
    }
    // Pixel storage is the only client state here; other bits have nothing to save.
    (void)mask;
    // Saves the unpack state by value, so glPixelStorei calls after the push do not touch the
    // saved copy. The mask does not matter: even a push of 0 adds an entry, which keeps pushes and
    // pops paired.
    c->clientStack.push_back(c->unpack);
}

extern "C" void glPopClientAttrib(void) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if (c->clientStack.empty()) {
        SetError(c, GL_STACK_UNDERFLOW);
        return;
    }
    // Nothing is sent to WebGL: these settings are applied by ConvertToRGBA, and the uploads set
    // WebGL's own alignment themselves.
    c->unpack = c->clientStack.back();
    c->clientStack.pop_back();
}

extern "C" void glBlendFunc(GLenum sfactor, GLenum dfactor) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    auto valid = [](GLenum f) {
        switch (f) {
            case GL_ZERO: case GL_ONE: case GL_SRC_COLOR: case GL_ONE_MINUS_SRC_COLOR: case GL_DST_COLOR:
            case GL_ONE_MINUS_DST_COLOR: case GL_SRC_ALPHA: case GL_ONE_MINUS_SRC_ALPHA: case GL_DST_ALPHA:
            case GL_ONE_MINUS_DST_ALPHA: case GL_SRC_ALPHA_SATURATE:
                return true;
            default:
                return false;
        }
    };
    // Both factors are checked before either is stored, so a refused call leaves the context and
    // WebGL with the previous pair.
    if (!valid(sfactor) || !valid(dfactor)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    c->blendSrc = sfactor;
    c->blendDst = dfactor;
    emscripten_glBlendFunc(sfactor, dfactor);
}

extern "C" void glColorMaterial(GLenum face, GLenum mode) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if ((face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) ||
        (mode != GL_EMISSION && mode != GL_AMBIENT && mode != GL_DIFFUSE && mode != GL_SPECULAR &&
         mode != GL_AMBIENT_AND_DIFFUSE)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    // Recorded only; no WebGL call follows, as WebGL has no colour material.
    c->colorMaterialFace = face;
    c->colorMaterialMode = mode;
}

extern "C" void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
    // Materials only matter under lighting, which is not offered; the arguments are still checked.
    FFContext* c = gCurrent;
    // Without a current context there is nowhere to record an error, so the call is ignored.
    if (!c) return;
    FF_NOT_COMPILED(c);
    if ((face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) || !params) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    // Accepted names simply leave the switch: the values in params are not read or stored.
    switch (pname) {
        case GL_AMBIENT: case GL_DIFFUSE: case GL_SPECULAR: case GL_EMISSION: case GL_SHININESS:
        case GL_AMBIENT_AND_DIFFUSE: case GL_COLOR_INDEXES:
            break;
        default:
            SetError(c, GL_INVALID_ENUM);
    }
}
