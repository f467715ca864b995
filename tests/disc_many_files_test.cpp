// Disc jobs over many files in one call, run as a Makefile would: CP/M wildcards for
// --get, --info and --erase, a whole disc taken out into a folder, --get --strip,
// the listing for scripts, the attributes that --put and --load set, and the word
// on an empty file. The CP/M tools fill the images and read back what gorbel wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/text_format.hpp"
#include "cpc_bytes.hpp"
#include "disc_tools.hpp"
#include "header/header_text.hpp"
#include "pty_session.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using Names = std::set<std::string>;
using FileList = std::vector<std::pair<std::string, std::string>>;

// `size` bytes that differ from those of another `seed`.
std::string variedBytes(std::size_t size, std::size_t seed) {
    return patternBytes(size + seed).substr(seed);
}

// The files of `folder`, by name, with their bytes.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] = readFile(entry.path());
    }
    return files;
}

Names namesOf(const std::map<std::string, std::string>& files) {
    Names names;
    for (const auto& file : files) names.insert(file.first);
    return names;
}

std::string lowerCase(std::string text) {
    for (char& character : text) {
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character + 32);
    }
    return text;
}

std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.push_back("");
    return parts;
}

// The lines "==> NAME <==" of --info's output, as the names they head.
std::vector<std::string> bannerNames(const std::string& output) {
    std::vector<std::string> names;
    for (const std::string& line : splitOn(output, '\n')) {
        if (line.starts_with("==> ") && line.ends_with(" <==")) {
            names.push_back(line.substr(4, line.size() - 8));
        }
    }
    return names;
}

class DiscManyFilesTest : public ::testing::Test {
  protected:
    ScriptedRun run(const std::vector<std::string>& arguments) {
        return runScripted(dir_.path(), arguments);
    }

    // The names that cpmls lists in user area `user` of `image`, in its lower case.
    Names cpmlsNames(const std::string& image, int user) {
        std::string listing;
        EXPECT_EQ(runTool(dir_, "cpmls -f cpcdata " + image, listing), 0) << listing;
        Names names;
        int listed = -1;
        for (const std::string& line : splitOn(listing, '\n')) {
            if (line.empty()) continue;
            if (line.back() == ':') {
                listed = std::stoi(line);
            } else if (listed == user) {
                names.insert(line);
            }
        }
        return names;
    }

    // The directory entries of user `user` whose 11 name bytes (bit 7 included) are
    // `stored`, as offsets in `image`.
    static std::vector<std::size_t> entriesOf(const std::string& image, int user,
                                              const std::string& stored) {
        std::vector<std::size_t> offsets;
        const std::string wanted = std::string(1, static_cast<char>(user)) + stored;
        for (std::size_t at = image.find(wanted); at != std::string::npos;
             at = image.find(wanted, at + 1)) {
            if (at % 32 == 0) offsets.push_back(at);
        }
        return offsets;
    }

    // The modes that `cpmls -l` gives the files of game.dsk, by name.
    std::map<std::string, std::string> cpmlsModes() {
        std::string listing;
        EXPECT_EQ(runTool(dir_, "cpmls -f cpcdata -l game.dsk", listing), 0) << listing;
        std::map<std::string, std::string> modes;
        for (const std::string& line : splitOn(listing, '\n')) {
            const std::size_t name = line.rfind(' ');
            if (line.starts_with("-") && name != std::string::npos) {
                modes[line.substr(name + 1)] = line.substr(0, 10);
            }
        }
        return modes;
    }

    TempDir dir_;
};

// The image of the wildcard tables: files with and without an extension in user
// areas 0 and 5, one stored in lower case by the test as other tools store it.
struct WildcardDisc {
    FileList files;                            // CP/M name, bytes, as cpmcp copied them
    std::map<std::string, std::string> shown;  // the CP/M name, as --cat shows it
};

WildcardDisc wildcardDisc() {
    WildcardDisc disc;
    const std::vector<std::string> names = {
        "0:GAME.BIN", "0:GAME.BAS",  "0:GAMES.BIN", "0:LOADER.BIN", "0:README",  "0:READ.ME",
        "0:A.B",      "0:LOWER.BIN", "5:GAME.BIN",  "5:TOOLS",      "5:NOTE.TXT"};
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::string name = names[index];
        disc.files.push_back({name, cpcFileOf(name.substr(2), variedBytes(300, index * 41))});
        disc.shown[name] = name == "0:LOWER.BIN" ? "low.bin" : name.substr(2);
    }
    return disc;
}

TEST_F(DiscManyFilesTest, WildcardsMatchAsCpmDoesForGetInfoAndErase) {
    const WildcardDisc disc = wildcardDisc();
    if (!makeToolImage(dir_, "wild.dsk", disc.files)) {
        GTEST_SKIP() << "cpmtools/libdsk not installed";
    }
    std::string image = readFile(dir_ / "wild.dsk");
    const std::vector<std::size_t> lower = entriesOf(image, 0, "LOWER   BIN");
    ASSERT_EQ(lower.size(), 1u);
    image.replace(lower[0] + 1, 11, "low     bin");
    writeFile(dir_ / "wild.dsk", image);
    std::map<std::string, std::string> bytesOf;  // by user and shown name
    for (const auto& [name, bytes] : disc.files)
        bytesOf[name.substr(0, 2) + disc.shown.at(name)] = bytes;

    struct WildcardCase {
        std::string pattern;
        int user;
        Names matched;  // as --cat shows them
    };
    const Names everyFileOf0 = {"GAME.BIN", "GAME.BAS", "GAMES.BIN", "LOADER.BIN",
                                "README",   "READ.ME",  "A.B",       "low.bin"};
    const std::vector<WildcardCase> cases = {
        {"*", 0, everyFileOf0},
        {"*.*", 0, everyFileOf0},
        {"*.BIN", 0, {"GAME.BIN", "GAMES.BIN", "LOADER.BIN"}},
        {"*.bin", 0, {"GAME.BIN", "GAMES.BIN", "LOADER.BIN", "low.bin"}},
        {"game.*", 0, {"GAME.BIN", "GAME.BAS"}},
        {"GAME?.BIN", 0, {"GAME.BIN", "GAMES.BIN"}},
        {"GAME.B?S", 0, {"GAME.BAS"}},
        {"READ*", 0, {"README"}},  // no dot: no extension
        {"READ*.*", 0, {"README", "READ.ME"}},
        {"*.", 0, {"README"}},
        {"?.?", 0, {"A.B"}},
        {"L*.*", 0, {"LOADER.BIN"}},  // upper case reaches no name stored in lower case
        {"l*.*", 0, {"LOADER.BIN", "low.bin"}},
        {"*", 5, {"GAME.BIN", "TOOLS", "NOTE.TXT"}},
        {"*.BIN", 5, {"GAME.BIN"}},
        {"T*", 5, {"TOOLS"}},
        {"*.TXT", 0, {}},
        {"Z*.*", 5, {}},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const WildcardCase& c = cases[index];
        SCOPED_TRACE(c.pattern + " in user " + std::to_string(c.user));
        const std::string user = "--user=" + std::to_string(c.user);
        const int status = c.matched.empty() ? 6 : 0;
        const std::string notOnDisc = "gorbel: wild.dsk : " + c.pattern +
                                      " : pas sur le disque/not on the disc (user " +
                                      std::to_string(c.user) + ")\n";

        const std::string out = "out" + std::to_string(index);
        fs::create_directory(dir_ / out);
        const ScriptedRun get = run({"--disc=wild.dsk", "--get", user, c.pattern, "--to=" + out});
        EXPECT_EQ(get.status, status) << get.err;
        EXPECT_EQ(get.err, c.matched.empty() ? notOnDisc : "");
        const std::map<std::string, std::string> taken = filesIn(dir_ / out);
        EXPECT_EQ(namesOf(taken), c.matched);
        for (const auto& [name, bytes] : taken) {
            EXPECT_TRUE(bytes == bytesOf.at(std::to_string(c.user) + ":" + name)) << name;
        }

        const ScriptedRun info = run({"--disc=wild.dsk", "--info", user, c.pattern});
        EXPECT_EQ(info.status, status) << info.err;
        const std::vector<std::string> banners = bannerNames(info.out);
        EXPECT_EQ(Names(banners.begin(), banners.end()),
                  c.matched.empty() ? Names{c.pattern} : c.matched);
        EXPECT_EQ(banners.size(), std::max<std::size_t>(1, c.matched.size()));
        for (const std::string& name : c.matched) {
            const std::string lines =
                scriptedFieldLines(headerOf(bytesOf.at(std::to_string(c.user) + ":" + name)));
            EXPECT_NE(info.out.find("==> " + name + " <==\n" + lines), std::string::npos) << name;
        }

        // Erased on a copy, the image as cpmls reads it holds the other files only.
        fs::copy_file(dir_ / "wild.dsk", dir_ / "erase.dsk", fs::copy_options::overwrite_existing);
        const Names before = cpmlsNames("erase.dsk", c.user);
        const ScriptedRun erase = run({"--disc=erase.dsk", "--erase", user, c.pattern});
        EXPECT_EQ(erase.status, status) << erase.err;
        Names left = before;
        for (const std::string& name : c.matched) left.erase(lowerCase(name));
        EXPECT_EQ(cpmlsNames("erase.dsk", c.user), left);
        EXPECT_EQ(cpmlsNames("erase.dsk", 5 - c.user), cpmlsNames("wild.dsk", 5 - c.user));
    }

    // A pattern that is none is refused before anything is done.
    for (const char* job : {"--get", "--info", "--erase"}) {
        SCOPED_TRACE(job);
        const ScriptedRun refused = run({"--disc=wild.dsk", job, "G*ME.BIN"});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(
            refused.err,
            "gorbel: G*ME.BIN : pas un modèle de nom/no name pattern (rien après * dans le nom "
            "ou l'extension/nothing after * in the name or the extension)\n");
    }
    EXPECT_TRUE(readFile(dir_ / "wild.dsk") == image);
}

// A pattern that names a read-only file erases nothing without --force, as CP/M's
// ERA refuses; several patterns of one call are all erased or none.
TEST_F(DiscManyFilesTest, AnEraseByPatternIsAllOrNothing) {
    writeFile(dir_ / "KEEP.BIN", "keep");
    writeFile(dir_ / "DROP.BIN", "drop");
    writeFile(dir_ / "NOTE.TXT", "note");
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "DROP.BIN", "NOTE.TXT"}).status, 0);
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "--read-only", "KEEP.BIN"}).status, 0);
    const std::string before = readFile(dir_ / "game.dsk");
    const ScriptedRun refused = run({"--disc=game.dsk", "--erase", "*.BIN"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "gorbel: game.dsk : KEEP.BIN en lecture seule/KEEP.BIN is read-only\n");
    const ScriptedRun missing = run({"--disc=game.dsk", "--erase", "*.TXT", "*.BAS"});
    EXPECT_EQ(missing.status, 6);
    EXPECT_TRUE(readFile(dir_ / "game.dsk") == before);

    ASSERT_EQ(run({"--disc=game.dsk", "--erase", "--force", "*.BIN"}).status, 0);
    const ScriptedRun cat = run({"--disc=game.dsk", "--cat=tsv"});
    EXPECT_EQ(
        splitOn(cat.out, '\n'),
        (std::vector<std::string>{"user\tname\tsize\tattributes\tload\texec\tlength\ttype",
                                  "0\tNOTE.TXT\t1024\t-\t\t\t\t", "# free\t181248\t63\tdata", ""}));
}

// 64 files, a full directory, come out of one call as cpmcp takes them out: each
// byte for byte, under its name on the disc.
TEST_F(DiscManyFilesTest, AFullDiscComesOutInOneCallAsCpmcpTakesItOut) {
    if (!haveTool("dskform") || !haveTool("cpmcp")) GTEST_SKIP() << "cpmtools/libdsk not installed";
    fs::create_directory(dir_ / "source");
    std::string names;
    for (std::size_t index = 0; index < 64; ++index) {
        // With a header or without, on a record's bound or not, empty, without an
        // extension: every kind of file a disc holds.
        const std::string name =
            formatText(index % 5 == 4 ? "F%02u" : "F%02u.BIN", static_cast<unsigned>(index));
        const std::size_t size = index == 7 ? 0 : (index * 389) % 2600 + 1;
        const std::string bytes =
            index % 2 == 0 ? cpcFileOf(name, variedBytes(size, index))
                           : variedBytes(index % 3 == 0 ? size / 128 * 128 : size, index);
        writeFile(dir_ / "source" / name, bytes);
        names += " source/" + name;
    }
    std::string output;
    ASSERT_EQ(runTool(dir_, "dskform -type dsk -format cpcdata full.dsk", output), 0) << output;
    ASSERT_EQ(runTool(dir_, "cpmcp -f cpcdata full.dsk" + names + " 0:", output), 0) << output;
    fs::create_directory(dir_ / "theirs");
    ASSERT_EQ(runTool(dir_, "cpmcp -f cpcdata full.dsk '0:*' theirs", output), 0) << output;

    fs::create_directory(dir_ / "ours");
    const ScriptedRun get = run({"--disc=full.dsk", "--get", "*", "--to=ours"});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.err, "");
    EXPECT_EQ(get.out, "");
    const std::map<std::string, std::string> ours = filesIn(dir_ / "ours");
    const std::map<std::string, std::string> theirs = filesIn(dir_ / "theirs");
    ASSERT_EQ(ours.size(), 64u);
    ASSERT_EQ(theirs.size(), 64u);
    for (const auto& [name, bytes] : ours) {
        SCOPED_TRACE(name);
        ASSERT_EQ(theirs.count(lowerCase(name)), 1u);
        EXPECT_TRUE(bytes == theirs.at(lowerCase(name)));
        EXPECT_TRUE(bytes == readFile(dir_ / "source" / name));
    }

    // The listing for scripts counts them all, and no directory entry is free.
    const std::vector<std::string> lines = splitOn(run({"--disc=full.dsk", "--cat=tsv"}).out, '\n');
    ASSERT_EQ(lines.size(), 67u);
    EXPECT_TRUE(lines[65].starts_with("# free\t")) << lines[65];
    EXPECT_TRUE(lines[65].ends_with("\t0\tdata")) << lines[65];
}

TEST_F(DiscManyFilesTest, AFileThatCannotBeWrittenIsToldAndTheOthersComeOut) {
    writeFile(dir_ / "GAME.BIN", cpcFileOf("GAME.BIN", patternBytes(900)));
    writeFile(dir_ / "LINK.BIN", "through a link");
    writeFile(dir_ / "TEXT.TXT", "no header here");
    ASSERT_EQ(run({"--disc=DISC.DSK", "--put", "GAME.BIN", "LINK.BIN", "TEXT.TXT"}).status, 0);
    // A file of the disc named as the image.
    ASSERT_EQ(run({"--disc=DISC.DSK", "--put", "--as=DISC.DSK", "TEXT.TXT"}).status, 0);
    const std::string image = readFile(dir_ / "DISC.DSK");
    fs::create_directory(dir_ / "out");
    writeFile(dir_ / "target", "must stay");
    fs::create_symlink("../target", dir_ / "out/LINK.BIN");

    const ScriptedRun links = run({"--disc=DISC.DSK", "--get", "*", "--to=out"});
    EXPECT_EQ(links.status, 1);
    EXPECT_EQ(links.err.find("gorbel: out/LINK.BIN : "), 0u) << links.err;
    EXPECT_EQ(std::count(links.err.begin(), links.err.end(), '\n'), 1) << links.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "out/LINK.BIN"));
    EXPECT_EQ(readFile(dir_ / "target"), "must stay");
    EXPECT_EQ(namesOf(filesIn(dir_ / "out")),
              (Names{"DISC.DSK", "GAME.BIN", "LINK.BIN", "TEXT.TXT"}));
    EXPECT_EQ(readFile(dir_ / "out/GAME.BIN"), cpcFileOf("GAME.BIN", patternBytes(900)));

    // Into the image's own folder, the image is no output; the rest still comes out.
    fs::remove(dir_ / "GAME.BIN");
    const ScriptedRun here = run({"--disc=DISC.DSK", "--get", "*.*", "MISSING.BIN"});
    EXPECT_EQ(here.status, 1);  // a file not written outweighs a name not on the disc
    EXPECT_NE(here.err.find("gorbel: DISC.DSK : c'est l'image elle-même/it is the image itself\n"),
              std::string::npos)
        << here.err;
    EXPECT_NE(here.err.find("MISSING.BIN : pas sur le disque/not on the disc (user 0)\n"),
              std::string::npos)
        << here.err;
    EXPECT_TRUE(readFile(dir_ / "DISC.DSK") == image);
    EXPECT_EQ(readFile(dir_ / "GAME.BIN"), cpcFileOf("GAME.BIN", patternBytes(900)));

    // With --strip, a file without a header is refused (3) and the others come out
    // without theirs; a name not on the disc (6) weighs less.
    fs::create_directory(dir_ / "bare");
    const ScriptedRun stripped =
        run({"--disc=DISC.DSK", "--get", "--strip", "--to=bare", "GAME.BIN", "TEXT.TXT", "NO*.*"});
    EXPECT_EQ(stripped.status, 3) << stripped.err;
    EXPECT_EQ(std::count(stripped.err.begin(), stripped.err.end(), '\n'), 2) << stripped.err;
    EXPECT_NE(stripped.err.find("DISC.DSK : TEXT.TXT : "), std::string::npos) << stripped.err;
    EXPECT_EQ(namesOf(filesIn(dir_ / "bare")), Names{"GAME.BIN"});
    EXPECT_EQ(readFile(dir_ / "bare/GAME.BIN"), patternBytes(900));

    // Three names without --to go here; two are still NAME and FILE.
    fs::create_directory(dir_ / "three");
    EXPECT_EQ(runScripted(dir_ / "three",
                          {"--disc=../DISC.DSK", "--get", "GAME.BIN", "TEXT.TXT", "LINK.BIN"})
                  .status,
              0);
    EXPECT_EQ(namesOf(filesIn(dir_ / "three")), (Names{"GAME.BIN", "LINK.BIN", "TEXT.TXT"}));
    ASSERT_EQ(run({"--disc=DISC.DSK", "--get", "TEXT.TXT", "copy.txt"}).status, 0);
    EXPECT_EQ(readFile(dir_ / "copy.txt").substr(0, 14), "no header here");

    // A folder that is not there is refused before anything is read.
    const ScriptedRun nowhere = run({"--disc=DISC.DSK", "--get", "*", "--to=nowhere"});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.err, "gorbel: nowhere : dossier absent/no such folder (--to)\n");
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    // A file where the folder should be is no folder.
    writeFile(dir_ / "afile", "x");
    const ScriptedRun file = run({"--disc=DISC.DSK", "--get", "*", "--to=afile"});
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.err, "gorbel: afile : pas un dossier/not a folder (--to)\n");
    EXPECT_EQ(readFile(dir_ / "afile"), "x");
}

// --get --strip writes what --strip writes for the PC file that --get takes out,
// and refuses what --strip refuses.
TEST_F(DiscManyFilesTest, GetStripGivesWhatStripGivesForThePcFile) {
    const std::string shortData = patternBytes(3000);
    const FileList files = {
        {"0:GAME.BIN", cpcFileOf("GAME.BIN", variedBytes(3000, 1))},
        {"0:FULL.BIN", cpcFileOf("FULL.BIN", variedBytes(65536, 2))},
        {"0:EMPTY.BIN", cpcFileOf("EMPTY.BIN", "")},
        {"0:TEXT.TXT", "10 PRINT \"HI\"\r\n"},
        // A header that says 5000 bytes for a file that holds 3000.
        {"0:CUT.BIN", builtHeader(0, 2, 0x4000, 0x4000, "CUT.BIN", 5000) + shortData},
    };
    if (!makeToolImage(dir_, "tool.dsk", files)) GTEST_SKIP() << "cpmtools/libdsk not installed";
    for (const auto& [cpmName, bytes] : files) {
        const std::string name = cpmName.substr(2);
        SCOPED_TRACE(name);
        ASSERT_EQ(run({"--disc=tool.dsk", "--get", name, "whole.out"}).status, 0);
        const ScriptedRun pc = run({"--strip", "whole.out", "pc.out"});
        const ScriptedRun disc = run({"--disc=tool.dsk", "--get", "--strip", name, "disc.out"});
        EXPECT_EQ(disc.status, pc.status) << disc.err;
        EXPECT_EQ(disc.out, "");
        if (pc.status == 0) {
            EXPECT_EQ(disc.err, "");
            EXPECT_TRUE(readFile(dir_ / "disc.out") == readFile(dir_ / "pc.out"));
            EXPECT_TRUE(readFile(dir_ / "disc.out") == bytes.substr(128));
        } else {
            EXPECT_EQ(disc.status, 3);
            EXPECT_FALSE(fs::exists(dir_ / "disc.out"));
            // The same reason, for the file on the disc.
            const std::string reason = pc.err.substr(pc.err.find(" : ") + 3);
            EXPECT_EQ(disc.err, "gorbel: tool.dsk : " + name + " : " + reason);
        }
        fs::remove(dir_ / "disc.out");
        fs::remove(dir_ / "pc.out");
    }
}

// Each line of --cat=tsv, field by field, for files with and without a header,
// read-only and system, as gorbel and the CP/M tools set them.
TEST_F(DiscManyFilesTest, TheListingForScriptsGivesEachFieldOfEachFile) {
    writeFile(dir_ / "ZAP.BIN", patternBytes(3000));
    writeFile(dir_ / "TEXT.TXT", "Hello from the PC\r\n");
    writeFile(dir_ / "LOW.BIN", cpcFileOf("LOW.BIN", patternBytes(200), 0xABC));
    ASSERT_EQ(
        run({"--disc=game.dsk", "--load=8000", "--exec=8003", "--type=3", "--read-only", "ZAP.BIN"})
            .status,
        0);
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "--system", "TEXT.TXT"}).status, 0);
    ASSERT_EQ(
        run({"--disc=game.dsk", "--put", "--user=5", "--read-only", "--system", "LOW.BIN"}).status,
        0);
    if (haveTool("cpmchattr")) {
        writeFile(dir_ / "PLAIN.BIN", cpcFileOf("PLAIN.BIN", patternBytes(20000), 0x100));
        ASSERT_EQ(run({"--disc=game.dsk", "--put", "PLAIN.BIN"}).status, 0);
        std::string output;
        ASSERT_EQ(runTool(dir_, "cpmchattr -f cpcdata game.dsk r 0:plain.bin", output), 0)
            << output;
    }

    const ScriptedRun cat = run({"--disc=game.dsk", "--cat=tsv"});
    ASSERT_EQ(cat.status, 0) << cat.err;
    EXPECT_EQ(cat.err, "");
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : splitOn(cat.out, '\n')) rows.push_back(splitOn(line, '\t'));
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows.back().empty());  // the last line ends
    rows.pop_back();
    using Row = std::vector<std::string>;
    std::vector<Row> expected = {
        {"user", "name", "size", "attributes", "load", "exec", "length", "type"},
        {"5", "LOW.BIN", "1024", "RS", "0ABC", "0ABC", "200", "2"},
    };
    if (haveTool("cpmchattr"))
        expected.push_back({"0", "PLAIN.BIN", "20480", "R", "0100", "0100", "20000", "2"});
    expected.push_back({"0", "TEXT.TXT", "1024", "S", "", "", "", ""});
    expected.push_back({"0", "ZAP.BIN", "4096", "R", "8000", "8003", "3000", "3"});
    ASSERT_EQ(rows.size(), expected.size() + 1) << cat.out;
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(rows[index], expected[index]) << index;
    }

    // The last line: the free bytes, as --cat gives them in KB, the free entries,
    // as cpmls counts the used ones, and the format, as --format takes it.
    const Row& free = rows.back();
    ASSERT_EQ(free.size(), 4u) << cat.out;
    EXPECT_EQ(free[3], "data");
    EXPECT_EQ(free[0], "# free");
    const std::string human = run({"--disc=game.dsk", "--cat"}).out;
    const std::string kb = human.substr(human.rfind('\n', human.size() - 2) + 1);
    EXPECT_EQ(std::to_string(std::stoul(free[1]) / 1024) + "K libres/free, format Data\n", kb);
    EXPECT_EQ(std::stoul(free[1]) % 1024, 0u);
    if (!haveTool("cpmls")) GTEST_SKIP() << "cpmtools not installed";
    std::string listing;
    ASSERT_EQ(runTool(dir_, "cpmls -f cpcdata -F game.dsk", listing), 0) << listing;
    std::size_t entriesUsed = 0;
    for (const std::string& line : splitOn(listing, '\n')) {
        const std::size_t at = line.find("Used/Max Dir Entries For Drive A:");
        if (at != std::string::npos) entriesUsed += std::stoul(line.substr(line.find(':') + 1));
    }
    EXPECT_EQ(std::stoul(free[2]), 64 - entriesUsed) << listing;
}

// --read-only and --system as the CP/M tools read them: on every entry of the file,
// kept by --put and --erase unless --force.
TEST_F(DiscManyFilesTest, TheAttributesArePutAsCpmlsReadsThem) {
    if (!haveTool("cpmls")) GTEST_SKIP() << "cpmtools not installed";
    writeFile(dir_ / "R.TXT", "read only");
    writeFile(dir_ / "S.TXT", "system");
    writeFile(dir_ / "P.TXT", "plain");
    writeFile(dir_ / "RS.BIN", patternBytes(20000));  // two entries
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "--read-only", "R.TXT"}).status, 0);
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "--system", "S.TXT"}).status, 0);
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "P.TXT"}).status, 0);
    ASSERT_EQ(run({"--disc=game.dsk", "--load=4000", "--read-only", "--system", "RS.BIN"}).status,
              0);

    std::string listing;
    ASSERT_EQ(runTool(dir_, "cpmls -f cpcdata -F game.dsk", listing), 0) << listing;
    std::map<std::string, std::string> attributes;  // NAME.EXT: what cpmls shows of them
    for (const std::string& line : splitOn(listing, '\n')) {
        std::istringstream words(line);
        std::string name, extension, bytes, records, shown;
        if (!(words >> name >> extension >> bytes >> records >> shown)) continue;
        if (!bytes.ends_with("k")) continue;
        attributes[name + "." + extension] = shown == "None" ? "" : shown;
    }
    EXPECT_EQ(attributes, (std::map<std::string, std::string>{
                              {"P.TXT", ""}, {"R.TXT", "R"}, {"RS.BIN", "RS"}, {"S.TXT", "S"}}))
        << listing;
    EXPECT_EQ(cpmlsModes(), (std::map<std::string, std::string>{{"p.txt", "-rw-rw-rw-"},
                                                                {"r.txt", "-r--r--r--"},
                                                                {"rs.bin", "-r--r--r--"},
                                                                {"s.txt", "-rw-rw-rw-"}}));

    // Both entries of RS.BIN hold both bits.
    const std::string image = readFile(dir_ / "game.dsk");
    EXPECT_EQ(entriesOf(image, 0, "RS      \xC2\xC9N").size(), 2u);
    const ScriptedRun cat = run({"--disc=game.dsk", "--cat"});
    EXPECT_NE(cat.out.find("   0  RS.BIN                20K  RS"), std::string::npos) << cat.out;
    EXPECT_NE(cat.out.find("   0  S.TXT                  1K  -S\n"), std::string::npos) << cat.out;

    const ScriptedRun erase = run({"--disc=game.dsk", "--erase", "RS.BIN"});
    EXPECT_EQ(erase.status, 1);
    const ScriptedRun put = run({"--disc=game.dsk", "--put", "R.TXT"});
    EXPECT_EQ(put.status, 1);
    EXPECT_TRUE(readFile(dir_ / "game.dsk") == image);
    // Replaced by force without --read-only, the file is writable again.
    ASSERT_EQ(run({"--disc=game.dsk", "--put", "--force", "R.TXT"}).status, 0);
    EXPECT_EQ(cpmlsModes().at("r.txt"), "-rw-rw-rw-");
}

// An empty FILE goes on the disc, with one line that says it is empty.
TEST_F(DiscManyFilesTest, AnEmptyFileIsPutWithAWarning) {
    writeFile(dir_ / "EMPTY.TXT", "");
    writeFile(dir_ / "EMPTY.BIN", "");
    writeFile(dir_ / "FULL.TXT", "not empty");
    const ScriptedRun put = run({"--disc=game.dsk", "--put", "EMPTY.TXT", "FULL.TXT"});
    EXPECT_EQ(put.status, 0);
    EXPECT_EQ(put.out, "");
    EXPECT_EQ(put.err, "gorbel: EMPTY.TXT : attention, fichier vide/warning: empty file\n");
    const ScriptedRun load = run({"--disc=game.dsk", "--load=4000", "EMPTY.BIN"});
    EXPECT_EQ(load.status, 0);
    EXPECT_EQ(load.out, "Somme des octets/CheckSum Header : 34a\n");
    EXPECT_EQ(load.err, "gorbel: EMPTY.BIN : attention, fichier vide/warning: empty file\n");

    if (!haveTool("cpmcp")) GTEST_SKIP() << "cpmtools not installed";
    EXPECT_EQ(cpmlsNames("game.dsk", 0), (Names{"empty.bin", "empty.txt", "full.txt"}));
    std::string output;
    ASSERT_EQ(runTool(dir_, "cpmcp -f cpcdata game.dsk 0:EMPTY.TXT text.out", output), 0) << output;
    EXPECT_EQ(readFile(dir_ / "text.out"), "");
    ASSERT_EQ(runTool(dir_, "cpmcp -f cpcdata game.dsk 0:EMPTY.BIN bin.out", output), 0) << output;
    // The header alone, of a file of no bytes.
    EXPECT_EQ(readFile(dir_ / "bin.out").substr(0, 128), cpcFileOf("EMPTY   .BIN", ""));
}

}  // namespace
