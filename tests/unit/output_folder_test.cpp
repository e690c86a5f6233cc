// Output folder path: the recording's file name without its last extension,
// joined to the base folder; names without an extension or without a folder
// name and paths too long for the folder buffer are refused; recordings of
// one name in one run get folders of their own.
#include <gtest/gtest.h>

#include <string>

#include "app/output_folder.h"

namespace {

TEST(OutputFolderTest, FolderIsFileNameWithoutLastExtension) {
  struct Case {
    const char* recording;
    const char* folder;
  } cases[] = {
      {"/tapes/game.side1.wav", "/work/game.side1"},
      {"game.side1.wav", "/work/game.side1"},
      {"game.WAV", "/work/game"},
      {"/tapes/take.", "/work/take"},  // the name before its last dot
      {"take.", "/work/take"},
      {"sub/dir/game.wav", "/work/game"},
      {"a.b/c.d/e.wav", "/work/e"},
      {"./rec.raw", "/work/rec"},
      {"/tapes/....wav", "/work/..."},
  };
  for (const Case& c : cases) {
    std::string folder, error;
    EXPECT_TRUE(OutputFolderPath(c.recording, "/work", folder, error)) << c.recording << ": " << error;
    EXPECT_EQ(folder, c.folder) << c.recording;
  }
}

TEST(OutputFolderTest, NameWithoutExtensionIsRefused) {
  for (const char* recording : {"/my.tapes/recording", "my.tapes/recording", "recording", "/tapes/", ""}) {
    std::string folder = "unchanged", error;
    EXPECT_FALSE(OutputFolderPath(recording, "/work", folder, error)) << recording;
    EXPECT_EQ(error, "Filename must have extension!") << recording;
  }
}

// The folder path must fit 1024 characters with its terminator.
// Nothing, "." or ".." before the extension would be the base folder or the
// one above it.
TEST(OutputFolderTest, NameThatGivesNoFolderIsRefused) {
  for (const char* recording : {".wav", "/tapes/.wav", "..wav", "...wav", "/tapes/...wav", "a/..wav"}) {
    std::string folder = "unchanged", error;
    EXPECT_FALSE(OutputFolderPath(recording, "/work", folder, error)) << recording;
    EXPECT_EQ(error, "Filename gives no folder name!") << recording;
  }
}

TEST(OutputFolderTest, RecordingsOfOneNameGetFoldersOfTheirOwn) {
  FolderClaims claims;
  EXPECT_EQ(claims.Claim("/out/screen"), "/out/screen");
  EXPECT_EQ(claims.Claim("/out/game"), "/out/game");
  EXPECT_EQ(claims.Claim("/out/screen"), "/out/screen-2");
  EXPECT_EQ(claims.Claim("/out/screen-2"), "/out/screen-2-2");  // a recording named screen-2 after them
  EXPECT_EQ(claims.Claim("/out/screen"), "/out/screen-3");
}

TEST(OutputFolderTest, PathTooLongIsRefused) {
  for (size_t length : {1022u, 1023u, 1024u, 5000u}) {
    const std::string base = "/" + std::string(length - 1 - 5, 'b');  // "/game" follows
    std::string folder, error;
    const bool made = OutputFolderPath("/tapes/game.wav", base, folder, error);
    EXPECT_EQ(made, length <= 1023) << length;
    if (made) {
      EXPECT_EQ(folder, base + "/game");
      EXPECT_EQ(folder.size(), length);
    } else {
      EXPECT_EQ(error, "Output folder path is too long!") << length;
    }
  }
  // The recording's own folders do not count: only the name is joined.
  std::string folder, error;
  EXPECT_TRUE(OutputFolderPath("/" + std::string(2000, 'd') + "/game.wav", "/work", folder, error)) << error;
  EXPECT_EQ(folder, "/work/game");
}

}  // namespace
