#include "MediaLength.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cctype>
#include <string>

#include "LibavSupport.h"
#include "Mp3Length.h"

double MediaSeconds(const std::filesystem::path& path)
{
    // An MP3's headers are a guess at its length; its frames tell it exactly. (Only an MP3's:
    // the tag library would scan a whole audiobook for MP3 frames.)
    std::string extension = path.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".mp3") return Mp3Seconds(path);
    SilenceLibav();
    Result<AvInputPtr> opened = OpenAvInput(path, false);
    if (!opened) return -1;
    const AvInputPtr input = std::move(*opened);
    if (input->duration == AV_NOPTS_VALUE || input->duration <= 0) return -1;
    return static_cast<double>(input->duration) / AV_TIME_BASE;
}
