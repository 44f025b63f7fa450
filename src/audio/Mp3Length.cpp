/*
 * Works out how long an MP3 plays from its frames rather than its headers. Mp3Seconds reads the
 * audio properties with TagLib's accurate setting. Where the information frame gives a frame
 * count, it multiplies that count by the samples each frame holds and takes off the encoder's
 * delay and padding, which DelayAndPadding reads from the first frame's bytes. Otherwise it
 * returns TagLib's own length.
 */
#include "Mp3Length.h"

#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/mpegproperties.h>
#include <taglib/xingheader.h>

#include <cstdint>
#include <string>

#include "FileEntry.h"

namespace {

/// The encoder's delay and padding in samples from the LAME extension of an information frame.
bool DelayAndPadding(TagLib::MPEG::File& file, long& delay, long& padding)
{
    // A negative offset is taken as no first frame, so no delay or padding is read.
    const long first = file.firstFrameOffset();
    if (first < 0) return false;
    file.seek(first);
    const TagLib::ByteVector frame = file.readBlock(1024);
    // The first tag found with room for its flags decides; a failure after that returns false
    // without trying the other tag.
    for (const char* name : {"Xing", "Info"}) {
        const int at = frame.find(name);
        if (at < 0 || static_cast<unsigned>(at) + 8 > frame.size()) continue;
        const uint32_t flags = frame.toUInt(static_cast<unsigned>(at) + 4, true);
        unsigned int next = static_cast<unsigned>(at) + 8;
        // Each flag bit adds an optional field before the encoder tag: frame count 4 bytes, byte
        // count 4, table of contents 100, quality 4. With flags 0x0F the tag starts 8 + 112 bytes
        // past the name.
        next += (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
        // The encoder tag and the three delay and padding bytes at offsets 21 to 23 need 24 bytes
        // from next.
        if (next + 24 > frame.size()) return false;
        const TagLib::ByteVector encoder = frame.mid(next, 4);
        if (encoder != "LAME" && encoder != "Lavc" && encoder != "Lavf") return false;
        const auto byte = [&](unsigned int i) { return static_cast<long>(static_cast<unsigned char>(frame[next + 21 + i])); };
        // Two 12-bit numbers packed into three bytes: with bytes 0x24 0x01 0x20, delay = 0x240 =
        // 576 and padding = 0x120 = 288.
        delay = (byte(0) << 4) | (byte(1) >> 4);
        padding = ((byte(1) & 0x0F) << 8) | byte(2);
        return true;
    }
    return false;
}

} // namespace

double Mp3Seconds(const std::filesystem::path& path)
{
    if (!IsFileEntry(path)) return -1; // TagLib would follow a link, or wait on a FIFO
    TagLib::MPEG::File file(path.c_str(), true, TagLib::AudioProperties::Accurate);
    const TagLib::MPEG::Properties* properties = file.isValid() ? file.audioProperties() : nullptr;
    if (properties == nullptr) return -1;
    const TagLib::MPEG::XingHeader* xing = properties->xingHeader();
    const int rate = properties->sampleRate();
    // Without a frame count or a sample rate there is nothing to count, so TagLib's measured
    // length stands.
    if (xing == nullptr || xing->totalFrames() == 0 || rate <= 0) return properties->lengthInMilliseconds() / 1000.0;
    const int layer = properties->layer();
    const long perFrame = layer == 1 ? 384 : layer == 2 || properties->version() == TagLib::MPEG::Header::Version1 ? 1152 : 576;
    long samples = static_cast<long>(xing->totalFrames()) * perFrame;
    long delay = 0, padding = 0;
    // E.g. 1000 frames × 1152 = 1,152,000 samples, less 576 + 288, is 1,151,136 / 44100 ≈ 26.10 s.
    // A trim as long as the audio is ignored.
    if (DelayAndPadding(file, delay, padding) && delay + padding < samples) samples -= delay + padding;
    return static_cast<double>(samples) / rate;
}
