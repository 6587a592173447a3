// The journal's text form read and written in this process: the ranking server's secret-bearing
// answers sealed as the save files are, damaged sealed bodies and oversized lines refused at their
// line, the scripts of the header checked as the sim takes them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Journal.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "support/TempDir.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

JournalEntry netEntry(uint64_t frame, const std::string& path, const std::string& body) {
    JournalEntry e;
    e.what = JournalEntry::What::Net;
    e.frame = frame;
    e.net.path = path;
    e.net.completed = true;
    e.net.status = 200;
    e.net.body = body;
    return e;
}

// A run that registered: the login's answer, the registration's (with the password), a list.
Journal registeredRun() {
    Journal j;
    j.fromLaunch = true;
    j.seed = 7;
    j.uuid = "6f1c1f8e-4a7b-4c55-9a36-3f3b8f0b1d22";
    j.entries.push_back(
        netEntry(10, "/zembrio/login.php", "<response><data><name>amy</name></data></response>"));
    j.entries.push_back(
        netEntry(95, "/zembrio/register.php",
                 "<response><data><power>Zq8mW2vK9pLx4RtY7nB3cF6hJ1dG5sA0</power></data></response>\n"));
    j.entries.push_back(netEntry(96, "/zembrio/kvs_my_top100_2_0.php", ""));
    j.endFrame = 200;
    return j;
}

constexpr const char* kPassword = "Zq8mW2vK9pLx4RtY7nB3cF6hJ1dG5sA0";

// The sealed field of the registration's line in a journal's text.
std::string sealedField(const std::string& text) {
    const size_t at = text.find("sealed:", text.find("register.php"));
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

// The account's secrets: the password the registration's answer carries, and the uuid, with which
// the server issues the account a new password.
TEST(JournalSecrets, TheRegistrationsAnswerAndTheUuidAreSealedAndReadBackTheSame) {
    const Journal j = registeredRun();
    const std::string text = j.toText();
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    EXPECT_EQ(text.find("6f1c1f8e"), std::string::npos) << text;
    EXPECT_NE(text.find("\nuuid sealed:"), std::string::npos) << text;
    EXPECT_EQ(text.find("power"), std::string::npos) << "the whole body is sealed: " << text;
    EXPECT_NE(text.find("\n95 net \"/zembrio/register.php\" 1 200 \"\" sealed:"), std::string::npos) << text;
    // Answers without a secret stay readable.
    EXPECT_NE(text.find("\n10 net \"/zembrio/login.php\" 1 200 \"\" \"<response><data><name>amy"),
              std::string::npos)
        << text;
    EXPECT_TRUE(journalSealsAnswer("/zembrio/register.php"));
    EXPECT_FALSE(journalSealsAnswer("/zembrio/login.php"));

    Journal back;
    std::string error;
    ASSERT_TRUE(Journal::fromText(text, back, error)) << error;
    EXPECT_TRUE(back.sameAs(j));
    EXPECT_EQ(back.entries[1].net.body, j.entries[1].net.body);

    // On disk too, readable by its owner only.
    testsupport::TempDir dir("journal");
    const std::string path = dir.file("run.journal");
    std::ofstream(path) << "an older file, readable by all\n";
    chmod(path.c_str(), 0644);
    ASSERT_TRUE(j.write(path, error)) << error;
    EXPECT_EQ(readFile(path).find(kPassword), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Journal read;
    ASSERT_TRUE(Journal::read(path, read, error)) << error;
    EXPECT_TRUE(read.sameAs(j));
}

// Journals written before the secrets were sealed hold the registration's body in quotes and the
// uuid as it is; they still read, and are sealed when written again.
TEST(JournalSecrets, SecretsInTheClearStillRead) {
    const std::string text =
        "version 2\nstart launch\nuuid 6f1c1f8e-4a7b-4c55-9a36-3f3b8f0b1d22\n"
        "95 net \"/zembrio/register.php\" 1 200 \"\" \"<data><power>pw</power></data>\"\n"
        "end 100\n";
    Journal j;
    std::string error;
    ASSERT_TRUE(Journal::fromText(text, j, error)) << error;
    ASSERT_EQ(j.entries.size(), 1u);
    EXPECT_EQ(j.entries[0].net.body, "<data><power>pw</power></data>");
    EXPECT_EQ(j.uuid, "6f1c1f8e-4a7b-4c55-9a36-3f3b8f0b1d22");
    const std::string again = j.toText();
    EXPECT_EQ(again.find("<power>"), std::string::npos);
    EXPECT_EQ(again.find("6f1c1f8e"), std::string::npos);
}

TEST(JournalSecrets, ADamagedSealedBodyIsRefusedAtItsLine) {
    const std::string good = sealedField(registeredRun().toText());
    ASSERT_FALSE(good.empty());
    std::string flipped = good; // the last cipher block changed: its padding no longer deciphers to zeros
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    const struct {
        const char* name;
        std::string field;
    } cases[] = {
        {"no hex", "sealed:"},
        {"odd hex", good.substr(0, good.size() - 1)},
        {"not hex", "sealed:zz" + good.substr(9)},
        {"upper-case prefix", "SEALED:" + good.substr(7)},
        {"a block missing", good.substr(0, good.size() - 16)},
        {"a block too many", good + "0000000000000000"},
        {"the length alone", "sealed:18000000"},
        {"padding not zeros", flipped},
        {"unquoted and unsealed", "<data></data>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text =
            "version 2\nstart launch\n# the answers\n95 net \"/zembrio/register.php\" 1 200 \"\" " + c.field +
            "\nend 100\n";
        Journal j;
        std::string error;
        EXPECT_FALSE(Journal::fromText(text, j, error));
        EXPECT_EQ(error.rfind("journal line 4: ", 0), 0u) << error;
        // The uuid's sealed form is the same and is damaged the same ways.
        if (c.field.rfind("sealed:", 0) == 0) {
            EXPECT_FALSE(Journal::fromText("version 2\nuuid " + c.field + "\nend 1\n", j, error));
            EXPECT_EQ(error.rfind("journal line 2: ", 0), 0u) << error;
        }
    }
}

// Lines and fields past what a run can write are refused at their line, on reading a file before
// it is all in memory.
TEST(JournalLimits, OversizedLinesAndFieldsAreRefusedAtTheirLine) {
    const std::string longBody(QuorrelNetInterfaceEngine::kMaxResponseBytes + 1, 'a');
    const struct {
        const char* name;
        std::string text;
        const char* says;
    } cases[] = {
        {"a line past the limit",
         "version 2\n5 text \"" + std::string(Journal::kMaxLineBytes, 'a') + "\"\nend 9\n",
         "journal line 2: longer than"},
        {"an answer longer than the client takes",
         "version 2\n5 net \"/zembrio/login.php\" 1 200 \"\" \"" + longBody + "\"\nend 9\n",
         "journal line 2: net's body is longer"},
        {"a touch ten billion points away", "version 2\n5 began 1 1e10 10\nend 9\n",
         "journal line 2: bad location"},
        {"a wheel turned ten billion notches", "version 2\n5 wheel 1 1 0 -1e10\nend 9\n",
         "journal line 2: wheel"},
    };
    testsupport::TempDir dir("journal");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Journal j;
        std::string error;
        EXPECT_FALSE(Journal::fromText(c.text, j, error));
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error.substr(0, 200);
        const std::string path = dir.file("big.journal");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_FALSE(Journal::read(path, j, error));
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error.substr(0, 200);
    }
    // A line with no end at all stops the reading once it passes the limit.
    const std::string path = dir.file("endless.journal");
    {
        std::ofstream f(path, std::ios::binary);
        f << "version 2\nstart launch\n";
        const std::string block(1 << 20, 'x');
        for (size_t n = 0; n <= Journal::kMaxLineBytes; n += block.size()) {
            f << block;
        }
    }
    Journal j;
    std::string error;
    EXPECT_FALSE(Journal::read(path, j, error));
    EXPECT_EQ(error.rfind("journal line 3: longer than", 0), 0u) << error;
}

// The header's scripts are what the sim takes as --ads and --page; house-ads reads back as it was
// given, whatever the services.
TEST(JournalHeader, ScriptsAreCheckedAndEveryLineReadsBack) {
    const struct {
        const char* name;
        const char* text;
        const char* error; // "" when it reads
    } cases[] = {
        {"ads per opportunity", "version 2\nads loaded,none,reward,close=3\nend 1\n", ""},
        {"ads unknown", "version 2\nads sometimes\nend 1\n", "journal line 2: unknown ads setting"},
        {"ads of the first format", "start-level 0\nads often\nend 1\n",
         "journal line 2: unknown ads setting"},
        {"page list", "version 2\npage fails,loads\nend 1\n", ""},
        {"page unknown", "version 2\npage maybe\nend 1\n",
         "journal line 2: the promotion page loads or fails"},
        {"page empty item", "version 2\npage loads,\nend 1\n", "journal line 2: the promotion page"},
        {"house-ads in a sim journal", "version 2\nstart launch\nhouse-ads 1\nads 12345678\nend 81\n",
         "journal line 4: unknown ads setting"},
        {"house-ads in a sim journal, good ads", "version 2\nstart launch\nhouse-ads 1\nend 81\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Journal j;
        std::string error;
        const bool ok = Journal::fromText(c.text, j, error);
        if (!*c.error) {
            ASSERT_TRUE(ok) << error;
            Journal again;
            ASSERT_TRUE(Journal::fromText(j.toText(), again, error)) << error;
            EXPECT_TRUE(again.sameAs(j)) << j.toText();
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        }
    }
}

// A system-font measure reads back as written; one with a field missing or out of its range is
// refused at its line.
TEST(JournalEvents, AMeasureReadsBackAndADamagedOneIsRefused) {
    const std::string good = "7 measure \"Arial-BoldMT\" 30 0 \"am\\xe3\\x81\\x82\" 52.5 34.25";
    Journal j;
    std::string error;
    ASSERT_TRUE(Journal::fromText("version 2\n" + good + "\nend 9\n", j, error)) << error;
    ASSERT_EQ(j.entries.size(), 1u);
    const JournalMeasure& m = j.entries[0].measure;
    EXPECT_EQ(m.font, "Arial-BoldMT");
    EXPECT_EQ(m.text, "am\xe3\x81\x82");
    EXPECT_EQ(m.size, 30.0f);
    EXPECT_EQ(m.width, 52.5f);
    EXPECT_NE(j.toText().find("\n" + good + "\n"), std::string::npos) << j.toText();
    for (const char* bad : {
             "7 measure \"Arial-BoldMT\" 30 0 \"amy\" 52.5",        // no height
             "7 measure Arial-BoldMT 30 0 \"amy\" 52.5 34.25",      // the font not quoted
             "7 measure \"Arial-BoldMT\" 30 0 amy 52.5 34.25",      // the text not quoted
             "7 measure \"Arial-BoldMT\" 30 0 \"amy\" nan 34.25",   // no number
             "7 measure \"Arial-BoldMT\" 30 0 \"amy\" 52.5 inf",    // no finite one
             "7 measure \"Arial-BoldMT\" x30 0 \"amy\" 52.5 34.25", // no size
         }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Journal::fromText(std::string("version 2\n") + bad + "\nend 9\n", j, error));
        EXPECT_EQ(error.rfind("journal line 2: measure needs", 0), 0u) << error;
    }
}

// An input event a dialog heard over the covered game keeps the dialog's step through the text;
// the same event heard by the game is another entry.
TEST(JournalEvents, ACoveredEventKeepsItsDialogsStep) {
    const std::string text = "version 2\n100 key-down 27\n101 covered 0 began 3 106 202\n"
                             "101 covered 40 key-down 13\n101 key-up 13\nend 120\n";
    Journal j;
    std::string error;
    ASSERT_TRUE(Journal::fromText(text, j, error)) << error;
    ASSERT_EQ(j.entries.size(), 4u);
    EXPECT_EQ(j.entries[0].cover, -1);
    EXPECT_EQ(j.entries[1].cover, 0);
    EXPECT_EQ(j.entries[1].input.kind, engine::InputEvent::Kind::TouchBegan);
    EXPECT_EQ(j.entries[1].input.location, engine::Vec2(106, 202));
    EXPECT_EQ(j.entries[2].cover, 40);
    EXPECT_EQ(j.entries[3].cover, -1);
    EXPECT_NE(j.toText().find("\n101 covered 0 began 3 106 202\n101 covered 40 key-down 13\n101 key-up 13\n"),
              std::string::npos)
        << j.toText();
    Journal again = j;
    again.entries[2].cover = 41;
    EXPECT_FALSE(j.sameAs(again)) << "another step of the dialog is another run";
    again.entries[2].cover = -1;
    EXPECT_FALSE(j.sameAs(again)) << "and so is the game hearing it";
}

} // namespace
