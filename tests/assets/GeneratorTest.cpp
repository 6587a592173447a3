// The generator is deterministic, and it rejects a broken table instead of writing a broken pack.
#include "PackTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace packtest;
namespace fs = std::filesystem;

namespace {

using testsupport::TempDir;

// Runs the generator; returns its exit status and keeps its output for messages.
int generate(const std::string& tablePath, const std::string& out, std::string& log) {
    // Beside the pack, not in it, so the walk over the pack's files does not meet the log, and it
    // can be written even when no pack is made.
    std::string logPath = out + ".log";
    // The quotes keep paths with spaces whole. 2>&1 comes after the redirection to the log, so
    // both streams end up there.
    std::string cmd = std::string("'") + BOXVAULT_ASSETGEN + "' --table '" + tablePath + "' --out '" + out +
                      "' --lame '" + BOXVAULT_LAME + "' > '" + logPath + "' 2>&1";
    int status = std::system(cmd.c_str());
    log = readFile(logPath).value_or("");
    // A generator killed by a signal must not pass for one that rejected its table, which is exit
    // status 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(Generator, RegeneratingGivesTheSameBytes) {
    TempDir tmp;
    std::string out = tmp.path() + "/pack", log;
    // Stops the test on failure, as walking a folder that does not exist would throw.
    ASSERT_EQ(generate(BOXVAULT_ASSET_TABLE, out, log), 0) << log;
    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (!entry.is_regular_file())
            continue;
        std::string rel = fs::relative(entry.path(), out).string();
        auto fresh = readFile(entry.path().string());
        auto built = readFile(kPack + "/" + rel);
        // Fatal, because the next line dereferences the value; a mere difference lets the loop go
        // on and name every differing file.
        ASSERT_TRUE(built.has_value()) << rel << " is not in the build's pack";
        EXPECT_TRUE(*fresh == *built) << rel << " differs between two runs";
        ++compared;
    }
    // Sheets (png + plist), pictures, fonts (fnt + png), sounds, copies and the font map.
    const auto& t = table();
    // The loop walks only the new pack, so this count is what catches a file that was not
    // generated. For example, 3 sheets, 4 pictures, 1 font, 2 sounds and no copies make 6 + 4 + 2
    // + 2 + 0 + 1 = 15 files.
    size_t expected = 2 * t.sheets().size() + t.ofKind("picture").size() + 2 * t.ofKind("font").size() +
                      t.ofKind("sound").size() + t.ofKind("copy").size() + 1;
    EXPECT_EQ(static_cast<size_t>(compared), expected);
    EXPECT_FALSE(fs::exists(out + ".work")) << "the scratch folder is left behind";
}

TEST(Generator, RejectsABrokenTableWithoutWritingAPack) {
    struct Case {
        const char* what;
        const char* row;
    } cases[] = {
        {"unknown style", "frame\tx.png\tImage/t/t1@2x\t10\t10\tsparkle\t-\t-\t-\t-"},
        {"unknown runner pose", "frame\tx.png\tImage/t/t1@2x\t32\t30\trunner\t-\t-\t-\tpose=cartwheel"},
        {"bad colour", "frame\tx.png\tImage/t/t1@2x\t10\t10\tfill\t#12345\t-\t-\t-"},
        {"unclosed text box", "frame\tx.png\tImage/t/t1@2x\t10\t10\tpanel\t-\t-\t[1,2,3,4HELLO\t-"},
        {"bad note", "sound\tSound/x.wav\t-\t-\t-\tnotes\t-\t-\t-\tnotes=H9:0.1"},
        {"frame wider than a sheet", "frame\tx.png\tImage/t/t1@2x\t1100\t10\tfill\t-\t-\t-\t-"},
        {"path leaving the pack", "sound\t../x.wav\t-\t-\t-\ttone\t-\t-\t-\t-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        std::string tablePath = tmp.path() + "/frames.tsv";
        {
            // The inner scope closes the stream, so the table is fully on disk before the
            // generator reads it.
            std::ofstream t(tablePath);
            // A valid label font comes first, leaving the case's own row as the one meant to be
            // rejected.
            t << "labelfont\tDejaVuSans-Bold\t-\t-\t-\t-\t-\t-\t-\tsrc=/usr/share/fonts/truetype/dejavu/"
                 "DejaVuSans-Bold.ttf\n"
              << c.row << "\n";
        }
        std::string out = tmp.path() + "/pack", log;
        EXPECT_EQ(generate(tablePath, out, log), 1) << log;
        // The prefix shows that the generator itself reported the problem, not the shell, whose
        // messages land in the same log.
        EXPECT_NE(log.find("assetgen:"), std::string::npos) << "no message: " << log;
        // The sheet named by the frame rows; neither its plist nor its picture may be left half
        // done.
        EXPECT_FALSE(fs::exists(out + "/Image/t/t1@2x.plist"));
        EXPECT_FALSE(fs::exists(out + "/Image/t/t1@2x.png"));
    }
}

TEST(AssetTable, ParseErrorsNameTheLine) {
    struct Case {
        const char* what;
        const char* text;
    } cases[] = {
        {"too few columns", "frame\ta.png\tImage/x\t1\t1\n"},
        {"unknown kind", "sprite\ta.png\tImage/x\t1\t1\tfill\t-\t-\t-\t-\n"},
        {"negative size", "frame\ta.png\tImage/x\t-4\t1\tfill\t-\t-\t-\t-\n"},
        {"frame without sheet", "frame\ta.png\t-\t1\t1\tfill\t-\t-\t-\t-\n"},
        {"duplicate frame",
         "frame\ta.png\tImage/x\t1\t1\tfill\t-\t-\t-\t-\nframe\ta.png\tImage/y\t1\t1\tfill\t-\t-\t-\t-\n"},
        {"argument without value", "frame\ta.png\tImage/x\t1\t1\tfill\t-\t-\t-\tlw\n"},
        {"absolute path", "sound\t/tmp/a.wav\t-\t-\t-\ttone\t-\t-\t-\t-\n"},
    };
    for (const auto& c : cases) {
        assetgen::Table t;
        std::string error;
        EXPECT_FALSE(assetgen::Table::parse(std::string("# comment\n\n") + c.text, t, error)) << c.what;
        EXPECT_NE(error.find("line "), std::string::npos) << c.what << ": " << error;
    }
    assetgen::Table t;
    std::string error;
    // The two tabs after "frame" count as one separator; otherwise the row would have a column too
    // many and every later field would shift. The space in "Hi there" stays part of the text,
    // while in the last column spaces separate the arguments.
    ASSERT_TRUE(assetgen::Table::parse(
        "frame\t\ta.png\tImage/x\t3\t2\tpanel\t#ffffff\t-\t[0,0,3,2]Hi there\tr=4 lw=1\n", t, error))
        << error;
    ASSERT_EQ(t.rows.size(), 1u);
    // Sizes in the table are in points at 2 pixels each, so a width of 3 becomes 6.
    EXPECT_EQ(t.rows[0].pixelW(), 6);
    EXPECT_EQ(t.rows[0].text, "[0,0,3,2]Hi there");
    EXPECT_EQ(t.rows[0].num("r"), 4);
}
