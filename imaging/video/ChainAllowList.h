#pragma once

#include <cstddef>

namespace qel::video {

// The element factories that a camera chain may hold, each with what it is there for
// (configs/README lists them). Everything a chain holds reads, parses, decodes, converts or
// passes on video; nothing on the list writes a file or sends anything, except udpsink as an
// RTSP source's own reports back to its camera, which is allowed only there.
class ChainAllowList {
public:
    enum class Kind { Source, Demuxer, Parser, Depayloader, Decoder, Converter, Filter, Flow, Working };

    struct Entry {
        const char* factory;
        Kind kind;
        const char* purpose;
        bool prefix = false;               // the name stands for every factory that starts with it
        const char* onlyInside = nullptr;  // allowed only when an element of this factory adds it
    };

    // The entry of the factory, or null when it is not on the list.
    static const Entry* find(const char* factory);
    static const Entry* begin();
    static const Entry* end();
};

}  // namespace qel::video
