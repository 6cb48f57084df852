// Cubic movies laid out as the authoring tools and web flatteners of the time wrote them, from
// the samples given: compressed movie headers, QTVR and panorama tracks whose panorama names its
// image track, fast-start previews, 64-bit chunk offsets and atom sizes, edit lists, padding
// atoms, tiles, chunk layouts, several sample descriptions, Motion-JPEG A samples. Each choice
// stands alone, so that any of them can be tried on its own or combined.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace orvalund_test {

struct MovieLayout {
    const char* name = "clean";
    bool ftyp = true;               // an 'ftyp' first (the flatteners wrote none)
    bool moovFirst = false;         // the movie header before the media data (fast start)
    bool compressedHeader = false;  // 'moov' holds only a zlib 'cmov'
    bool qtvrTracks = false;        // a QTVR track and a panorama track whose sample names the image track
    bool previewFirst = false;      // a six-sample preview video track before the image track (needs preview samples)
    bool co64 = false;              // 64-bit chunk offsets
    bool largeMdat = false;         // the media data atom with a 64-bit size
    bool editLists = false;
    bool freeWide = false;          // 'free' and 'wide' before the media data
    int samplesPerChunk = 1;
    bool chunksReversed = false;    // chunks stored in the media data last first
    bool twoDescriptions = false;   // the image track has two sample descriptions
    int trackSide = 0;              // width and height the image track claims (0: the first sample's)
    const char* format = "jpeg";    // the image track's sample format: "jpeg", "mjpa", or a video codec's
};

// The movie file: the image track holds `samples` (six faces, or six faces of tiles in order),
// the preview track `preview` (six faces, used when previewFirst). "mjpa" samples get the
// Motion-JPEG A marker segment after their start marker.
std::string MakeAuthoredMovie(const std::vector<std::string>& samples, const std::vector<std::string>& preview,
                              const MovieLayout& layout);

// The sample of a cubic panorama track (a QT atom container holding 'pdat'): its image track is
// entry `imageIndex` (from 1) of the panorama track's image references; a preview, when there
// is one (previewIndex not 0), is named in the sample's own reference list as the
// low-resolution track.
std::string PanoramaSample(uint32_t imageIndex, uint32_t previewIndex, int faceSide);

// The structures of cubic movies in people's archives, each on its own and all combined as a
// flattened web movie (the last entry).
std::vector<MovieLayout> AuthoredLayouts();

// True when ffprobe's container reader takes the file without an error; *videoPackets gets the
// number of samples it read from the video tracks, *errors what it said.
bool ProbesCleanly(const std::string& path, int* videoPackets, std::string* errors);

}  // namespace orvalund_test
