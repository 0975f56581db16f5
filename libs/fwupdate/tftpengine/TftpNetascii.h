#pragma once
// Netascii transfers ("netascii" and "mail", RFC 1350): on the wire every line ends in CR LF and
// a lone CR travels as CR NUL. NetasciiFile stands between a transfer and the file it moves: a
// download's LF goes out as CR LF and its CR as CR NUL, an upload's pairs are turned back, and a
// pair split across two blocks is carried over. Octet transfers use the file itself.
#include "fwupdate/tftpengine/TftpTransfer.h"

namespace TftpEngine {

class NetasciiFile : public TransferFile {
public:
    explicit NetasciiFile(TransferFile& file) : m_file(file) {}

    // Fills the block from the file, translated; less than size only at the end of the file.
    [[nodiscard]] bool read(u8* buffer, u32 size, u32& got) override;
    // Writes the block turned back. A CR at its end waits for the next block's first byte, unless
    // the block is short (the upload's last), where it is written as it is.
    [[nodiscard]] bool write(const u8* data, u32 length) override;
    void complete() override { m_file.complete(); }
    void abandon() override { m_file.abandon(); }

private:
    TransferFile& m_file;
    // Download: the second byte of a pair that did not fit the last block (-1 none). Upload: a
    // CR received at the end of a block (-1 none).
    int m_carry = -1;
};

} // namespace TftpEngine
