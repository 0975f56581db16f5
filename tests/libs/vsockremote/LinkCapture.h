#pragma once
// A link of the remote-socket protocol over one end of a socket pair that keeps a copy of
// everything written to it, and a description of the "VSOK" frames in such a copy.
#include "vsockremote/vsock_remote_link.h"

#include <mutex>
#include <string>
#include <vector>

namespace remotetest {

class LinkCapture {
public:
    explicit LinkCapture(int fd) { link_.fd = fd; }
    static s32 write(void* link, const u8* data, u32 length, u32* written);
    static s32 read(void* link, u8* buffer, u32 capacity, u32* got);
    std::vector<u8> bytes();
    int fd() const { return link_.fd; }

private:
    T_VSOCK_REMOTE_FD_LINK link_;
    std::mutex lock_;
    std::vector<u8> written_;
};

// Each frame of a captured stream as "seq=S cat=CC grp=G cmd=C n=N [p=HEX]...;" ("bad;" for one
// that breaks the format), in the form the python decoder prints.
std::string describeFrames(const std::vector<u8>& stream);

// The frames of a captured stream, decoded.
std::vector<std::vector<u8>> decodedFrames(const std::vector<u8>& stream);

// A request frame, framed for the link: header fields and parameters (each a byte string).
std::vector<u8> requestFrame(u32 sequence, u8 category, u8 command, const std::vector<std::vector<u8>>& params);
std::vector<u8> number(s32 value);

} // namespace remotetest
