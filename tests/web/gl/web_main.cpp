// The scenes drawn through the WebGL layer, one canvas (#sceneVERSION_INDEX) and context each, for the page script to
// read back. Every context is set up before any draws, and they draw in reverse order, so that
// a texture name or enable leaking from one context into another shows in the pictures.
#include <GL/gl.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <webgl/webgl1.h>

#include <stdio.h>
#include <string>
#include <vector>

#include "FixedFunction.h"
#include "scenes.h"

namespace {

std::vector<std::vector<unsigned char>> gPixels;
std::string gText;

FFContext* MakeContext(const char* canvas, int version) {
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.majorVersion = version;
    attrs.alpha = false;
    attrs.depth = false;
    attrs.stencil = false;
    attrs.antialias = false;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = emscripten_webgl_create_context(canvas, &attrs);
    if (webgl <= 0) return nullptr;
    FFContext* ctx = FFCreateContext(webgl);
    if (!ctx) printf("layer context for %s: %s\n", canvas, FFLastError());
    return ctx;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// What the layer does on purpose where Mesa would do otherwise; empty when it all holds.
std::vector<std::string> LayerOnlyChecks() {
    std::vector<std::string> problems;
    glDisable(GL_BLEND);
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glEnable(GL_BLEND);   // not kept in lists: refused, and not run either
    GLenum refused = glGetError();
    glEndList();
    if (refused != GL_INVALID_OPERATION || glIsEnabled(GL_BLEND))
        problems.push_back("an enable inside a list was neither refused nor left undone");
    glCallList(list);
    if (glIsEnabled(GL_BLEND)) problems.push_back("the list ran the refused enable");
    glDeleteLists(list, 1);
    glEnable(GL_LIGHTING);
    if (glGetError() != GL_INVALID_ENUM) problems.push_back("lighting, which is not offered, was accepted");
    if (glGetError() != GL_NO_ERROR) problems.push_back("an error stayed after it was read");
    return problems;
}

}  // namespace

extern "C" {

// Draws every scene with WebGL `version`; 0 when a context could not be made.
EMSCRIPTEN_KEEPALIVE int RunScenes(int version) {
    const std::vector<Scene>& scenes = Scenes();
    std::vector<FFContext*> contexts;
    for (size_t i = 0; i < scenes.size(); i++) {
        // A canvas keeps the kind of context it first had, so each version has canvases of its own.
        std::string id = "#scene" + std::to_string(version) + "_" + std::to_string(i);
        FFContext* ctx = MakeContext(id.c_str(), version);
        if (!ctx || FFGetWebGLVersion(ctx) != version) return 0;
        contexts.push_back(ctx);
        scenes[i].setup();
    }
    for (size_t i = scenes.size(); i-- > 0;) {
        if (!FFMakeCurrent(contexts[i])) return 0;
        scenes[i].draw();
        FFFlush(contexts[i]);
    }
    gPixels.assign(scenes.size(), std::vector<unsigned char>((size_t)kSceneWidth * kSceneHeight * 4));
    for (size_t i = 0; i < scenes.size(); i++) {
        FFMakeCurrent(contexts[i]);
        if (glGetError() != GL_NO_ERROR) printf("%s: GL error while drawing\n", scenes[i].name);
        emscripten_glReadPixels(0, 0, kSceneWidth, kSceneHeight, GL_RGBA, GL_UNSIGNED_BYTE, gPixels[i].data());
    }
    for (FFContext* ctx : contexts) {
        EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = FFGetWebGLContext(ctx);
        FFDestroyContext(ctx);
        emscripten_webgl_destroy_context(webgl);
    }
    return FFGetCurrentContext() == nullptr ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int SceneCount() { return (int)Scenes().size(); }
EMSCRIPTEN_KEEPALIVE const char* SceneName(int i) { return Scenes()[(size_t)i].name; }
EMSCRIPTEN_KEEPALIVE const unsigned char* ScenePixels(int i) { return gPixels[(size_t)i].data(); }

// The probes and the limits in a fresh context on canvas #probeVERSION, as native_main writes them.
EMSCRIPTEN_KEEPALIVE const char* RunProbes(int version) {
    std::string id = "#probe" + std::to_string(version);
    FFContext* ctx = MakeContext(id.c_str(), version);
    if (!ctx) return "";
    std::vector<std::string> limits = CheckLimits();
    for (const std::string& p : LayerOnlyChecks()) limits.push_back(p);
    limits.insert(limits.begin(), std::string("dxt3 ") + (OffersDXT3() ? "yes" : "no"));
    gText = Join(Probes()) + "--\n" + Join(limits) + "--\n" + (const char*)glGetString(GL_EXTENSIONS) + "\n" +
            (const char*)glGetString(GL_RENDERER) + "\n";
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = FFGetWebGLContext(ctx);
    FFDestroyContext(ctx);
    emscripten_webgl_destroy_context(webgl);
    return gText.c_str();
}

}  // extern "C"
