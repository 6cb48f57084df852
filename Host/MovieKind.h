// What a downloaded movie is, from its bytes, before any of it is given to the plug-in: a cubic
// panorama for the plug-in, a video for the browser's own player, or not a movie at all. Both
// browsers (orvalund-view and the web host) ask it; it knows nothing of the plug-in's code.
#pragma once
#include <stddef.h>

enum MovieKind { kMovieUndecided = 0, kMoviePanorama = 1, kMovieVideo = 2, kMovieNotAMovie = 3 };

// The kind of a movie from its first `length` bytes (all of it when `complete`): undecided until
// its 'moov' (plain or compressed) has arrived.
//
// The track looked at is the one the plug-in shows: the image track that the panorama track's
// sample names, else the first video track. Panorama: that track holds JPEG samples (or says
// nothing of its format). Video: a movie whose chosen track is another codec, or whose tracks
// are none of them video (sound alone). Not a movie: bytes that are not QuickTime atoms, a file
// without a 'moov' or whose 'moov' has no track, or a compressed header that cannot be inflated.
MovieKind ClassifyMovie(const unsigned char* bytes, size_t length, bool complete);
