#pragma once

#include <cstddef>

#include <sys/uio.h>

// The pieces of a gathered read or write (preadv, writev), which may move fewer bytes than
// asked: the next call goes on where the last one stopped.
class IoVectors {
public:
    // Moves past `done` bytes of the pieces [next, end): past those moved whole, into the one
    // moved in part. Returns the first piece with bytes left, or end.
    static iovec* advance(iovec* next, iovec* end, std::size_t done)
    {
        while (next != end && done >= next->iov_len)
            done -= (next++)->iov_len;
        if (next != end) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
        return next;
    }
};
