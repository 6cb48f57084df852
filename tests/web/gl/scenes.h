// Scenes drawn with the same GL calls the plug-in makes, built once against the WebGL layer and
// once natively against Mesa, so that the two read-backs can be compared pixel by pixel.
#pragma once
#include <string>
#include <vector>

const int kSceneWidth = 96;
const int kSceneHeight = 64;

struct Scene {
    const char* name;
    void (*setup)();   // textures and lists, made in the context that draws
    void (*draw)();
};

const std::vector<Scene>& Scenes();

// Errors and state after calls the plug-in relies on, one line per check; the same calls give
// the same lines on both sides.
std::vector<std::string> Probes();

// The extension string and limits as the plug-in reads them, checked for consistency; an empty
// result means consistent, otherwise the lines say what is wrong.
std::vector<std::string> CheckLimits();

// Whether glGetIntegerv lists DXT3 among the compressed formats.
bool OffersDXT3();
