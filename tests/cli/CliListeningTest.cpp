// What a new user's audiobook sounds like: one loudness whatever the voice, a pace for listening,
// a pause before each chapter, and announcements only in the book's own language.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "EvenLoudness.h"
#include "RunProcess.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = std::string(PROGRAM_DIR) + "/parlavox-cli";
const fs::path kSample = fs::path(TEST_DATA_DIR) / "../../samples/news-from-nowhere.txt";

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t Words(const std::string& text)
{
    std::istringstream in(text);
    return static_cast<size_t>(std::distance(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()));
}

class CliListeningTest : public testing::Test {
protected:
    /// Two chapters of the sample's paragraphs; its number of words.
    size_t WriteEnglishBook(const fs::path& file)
    {
        std::string body;
        for (char c : ReadAll(kSample))
            if (c != '\r') body += c;
        body = body.substr(body.find("\n\n") + 2);
        WriteBytes(file, "CHAPTER I.\n\n" + body + "\n\nCHAPTER II.\n\n" + body);
        return Words(ReadAll(file));
    }

    /// The audiobook a new user's command line makes of book with voice.
    fs::path Convert(const fs::path& book, const std::string& voice)
    {
        const fs::path out = m_folder / ("out-" + std::to_string(++m_runs));
        const ProcessResult r = RunProcess({kCli, "convert", "--output", out.string(), "--voice", voice, book.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.path().extension() == ".m4b") return entry.path();
        ADD_FAILURE() << "no audiobook in " << out;
        return {};
    }

    /// The audiobook decoded by a tool of its own into 16-bit mono PCM behind a 44-byte header.
    fs::path Decode(const fs::path& audiobook)
    {
        const fs::path wav = m_folder / (audiobook.stem().string() + "-" + std::to_string(m_runs) + ".wav");
        const ProcessResult r = RunProcess({"ffmpeg", "-v", "error", "-y", "-i", audiobook.string(), "-ac", "1",
                                            "-c:a", "pcm_s16le", "-bitexact", "-map_metadata", "-1", wav.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return wav;
    }

    /// Where each chapter mark of the audiobook starts, in seconds.
    std::vector<double> ChapterStarts(const fs::path& audiobook)
    {
        const ProcessResult r = RunProcess({"ffprobe", "-v", "error", "-show_chapters", "-of", "json", audiobook.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<double> starts;
        const nlohmann::json probed = nlohmann::json::parse(r.out);
        for (const auto& chapter : probed["chapters"])
            starts.push_back(std::stod(chapter["start_time"].get<std::string>()));
        return starts;
    }

    nlohmann::json SpokenJson(const fs::path& book)
    {
        const ProcessResult r = RunProcess({kCli, "text", "--json", book.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return nlohmann::json::parse(r.out);
    }

    TestFolder m_folder;
    int m_runs = 0;
};

// The quietest and the loudest voices of the engines land on one loudness, their peaks under the
// ceiling after encoding too.
TEST_F(CliListeningTest, VoicesLandOnOneLoudnessUnderTheCeiling)
{
    const fs::path book = m_folder / "book.txt";
    WriteEnglishBook(book);
    for (const char* voice : {"SAPI5\\English (America)", "SAPI4\\kal16", "SAPI4\\slt"}) {
        SCOPED_TRACE(voice);
        const Result<Loudness> loudness = MeasureLoudness(Decode(Convert(book, voice)));
        ASSERT_TRUE(loudness) << loudness.Why().Line();
        EXPECT_NEAR(loudness->integrated, -18.0, 1.0);
        EXPECT_LE(loudness->truePeak, kTruePeakCeiling);
    }
}

// A listener's pace, no announcement of fragments in a file whose chapter marks say where a part
// starts, and a clear pause at every chapter mark before its heading is spoken.
TEST_F(CliListeningTest, EnglishAudiobookSpeaksAtAListenersPaceWithAPauseBeforeEachChapter)
{
    const fs::path book = m_folder / "book.txt";
    const size_t words = WriteEnglishBook(book);
    // Kept whole while its fragments are read: a temporary would be gone before the loop ends.
    const auto json = SpokenJson(book);
    for (const auto& spoken : json["fragments"])
        EXPECT_EQ(spoken.get<std::string>().find("Fragment"), std::string::npos) << spoken;

    const fs::path audiobook = Convert(book, "SAPI5\\English (Great Britain)");
    const fs::path wav = Decode(audiobook);
    const std::string bytes = ReadAll(wav);
    ASSERT_GT(bytes.size(), 44u);
    const size_t rate = static_cast<unsigned char>(bytes[24]) | static_cast<unsigned char>(bytes[25]) << 8;
    const double seconds = static_cast<double>(bytes.size() - 44) / 2 / rate;
    const double perMinute = static_cast<double>(words) / seconds * 60;
    EXPECT_GE(perMinute, 160.0);
    EXPECT_LE(perMinute, 180.0);

    const std::vector<double> starts = ChapterStarts(audiobook);
    ASSERT_EQ(starts.size(), 2u) << audiobook;
    const auto* samples = reinterpret_cast<const int16_t*>(bytes.data() + 44);
    const auto first = static_cast<size_t>(starts[1] * rate);
    int16_t loudest = 0;
    for (size_t i = first; i < first + static_cast<size_t>(1.2 * rate); ++i)
        loudest = std::max<int16_t>(loudest, static_cast<int16_t>(std::abs(samples[i])));
    EXPECT_LT(loudest, 100) << "the second chapter's first 1.2 s are silence";
}

// Announcements come from the catalog of the book's language, or there are none.
TEST_F(CliListeningTest, BooksInOtherLanguagesHoldNoEnglishAnnouncement)
{
    const fs::path french = m_folder / "livre.txt";
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "Le vieux pêcheur regardait la mer depuis la fenêtre de sa maison, et il pensait à son fils. ";
    WriteBytes(french, text);
    const nlohmann::json frenchJson = SpokenJson(french);
    EXPECT_EQ(frenchJson["language"], "fr");
    ASSERT_EQ(frenchJson["fragments"].size(), 1u);
    EXPECT_EQ(frenchJson["fragments"][0], text) << "no catalog speaks French: nothing is added";

    const nlohmann::json russian = SpokenJson(fs::path(TEST_DATA_DIR) / "text/ru-chapters.txt");
    EXPECT_EQ(russian["language"], "ru");
    const std::string last = russian["fragments"].back();
    EXPECT_EQ(last.substr(last.size() - std::string("Конец.").size()), "Конец.");
    for (const auto& spoken : russian["fragments"]) {
        for (const char* english : {"Fragment", "The end", "End of"})
            EXPECT_EQ(spoken.get<std::string>().find(english), std::string::npos) << english;
    }
}

} // namespace
