// The MP3 stream player against the loopback ICY server and the real
// streaming engine: its states, errors, fallback streams and titles.
#include <gtest/gtest.h>

#include <belvane/BVConstants.h>
#include <belvane/BVMP3StreamPlayer.h>

#include "support/recording_owner.h"
#include "support/icy_test_server.h"
#include "support/log_capture.h"
#include "support/mp3_test_data.h"
#include "support/temp_dir.h"

#include <glib.h>

#include <algorithm>

using namespace belvane::test;

namespace {
constexpr int32_t kEaac = 0x45616163;

IcyStreamScript shortStream(uint64_t bytes = 48'000, std::string name = "Song") {
  IcyStreamScript s;
  s.statusLine = "HTTP/1.0 200 OK";
  s.contentLength = true;
  s.audio = {stereoTone44k()};
  s.audioBytes = bytes;
  s.titleForBlock = [name](int block) { return name + " " + std::to_string(block); };
  return s;
}

std::shared_ptr<BVMP3StreamPlayer> makePlayer(RecordingOwner& owner, const std::string& output = "null:fast") {
  auto player = BVMP3StreamPlayer::create();
  player->setOwner(&owner);
  EXPECT_EQ(player->setAudioOutput(output), 0);
  owner.frames = [p = player.get()] { return p->outputFramesWritten(); };
  return player;
}

std::string userInfoString(const BVErrorRef& e, const char* key) {
  auto it = e->userInfo().find(key);
  return it == e->userInfo().end() ? std::string("<none>") : it->second.stringOr();
}
}  // namespace

TEST(MP3StreamPlayerStates, PlaysToTheServersCleanEndWithTitlesOnCue) {
  BELVANE_SKIP_WITHOUT_LAME();
  IcyTestServer server;
  server.serve("/live", {shortStream()});
  TempDir dir;
  RecordingOwner owner;
  auto player = makePlayer(owner, "wav:" + dir.path() + "/out.wav");
  player->playLink(linkTo(server.url("/live")));
  EXPECT_EQ(player->state(), BVPlayerStateConnecting);
  ASSERT_TRUE(runUntilEnded(owner));
  EXPECT_EQ(owner.sequence(),
            (std::vector<BVPlayerState>{BVPlayerStateConnecting, BVPlayerStatePlaying, BVPlayerStateStopped}));
  EXPECT_EQ(owner.states.back().error, nullptr);
  EXPECT_EQ(player->error(), nullptr);
  EXPECT_TRUE(player->fallbackStreams().empty());
  EXPECT_GT(player->elapsedTime(), 0.0f);

  // Every title reached the owner, in order, never before its audio.
  // The marks of the streaming connection (the tuner looked at the stream first).
  std::vector<IcyTitleMark> marks;
  for (auto& m : server.titles())
    if (m.connection == server.connections("/live") - 1) marks.push_back(m);
  ASSERT_GE(marks.size(), 3u);
  ASSERT_EQ(owner.titles.size(), marks.size());
  for (size_t i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(owner.titles[i], marks[i].title);
    EXPECT_NEAR(double(owner.titleFrames[i]), double(marks[i].samplesBefore), 1152.0) << marks[i].title;
  }
  EXPECT_EQ(player->attributes()[BVPlayerAttributeStreamTitleKey].stringOr(), marks.back().title);
}

TEST(MP3StreamPlayerStates, ErrorsAreWordedForAListener) {
  BELVANE_SKIP_WITHOUT_LAME();
  IcyTestServer server;
  IcyStreamScript missing;
  missing.statusLine = "ICY 404 Not Found";
  server.serve("/missing", {missing});
  belvane::test::LogCapture log;
  // A password in the link shows nowhere: not in the details, not in the log.
  for (std::string url : {server.url("/missing"),
                          "http://user:wrong@127.0.0.1:" + std::to_string(TestHTTPServer::refusedPort()) + "/x"}) {
    SCOPED_TRACE(url);
    std::string shown = url;
    if (auto at = shown.find(":wrong@"); at != std::string::npos) shown.erase(at, 6);
    RecordingOwner owner;
    auto player = makePlayer(owner);
    player->playLink(linkTo(url));
    ASSERT_TRUE(runUntilEnded(owner));
    ASSERT_EQ(owner.states.back().to, BVPlayerStateError);
    auto error = owner.states.back().error;
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->localizedDescription().empty());
    EXPECT_NE(userInfoString(error, BVBasePlayerErrorKey).find("MediaLink URL:\n" + shown), std::string::npos);
    EXPECT_EQ(error->description().find("wrong"), std::string::npos);
  }
  EXPECT_FALSE(log.contains("wrong"));
}

TEST(MP3StreamPlayerStates, AACStreamIsMarkedNotToBeReported) {
  BELVANE_SKIP_WITHOUT_LAME();
  IcyTestServer server;
  server.serve("/adts", {withPayload(shortStream(), IcyStreamScript::Payload::Adts, "audio/mpeg")});
  RecordingOwner owner;
  auto player = makePlayer(owner);
  player->playLink(linkTo(server.url("/adts")));
  ASSERT_TRUE(runUntilEnded(owner));
  auto error = owner.states.back().error;
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), BVShoutstreamerErrorDomain);
  EXPECT_EQ(error->code(), kEaac);
  EXPECT_EQ(userInfoString(error, BVDoNotReportToRadioTimeErrorKey), "");
  EXPECT_EQ(userInfoString(error, BVBasePlayerErrorKey).rfind("Tuned URL:\n", 0), 0u);
}

TEST(MP3StreamPlayerFallback, DeclinedCandidatesAreListedUntilAStreamStarts) {
  BELVANE_SKIP_WITHOUT_LAME();
  IcyTestServer server;
  server.serve("/aac", {withPayload(shortStream(), IcyStreamScript::Payload::Adts, "audio/aacp")});
  server.serve("/mp3", {shortStream()});
  server.http().route("/both.m3u", Response::ok("audio/x-mpegurl", server.url("/aac") + "\n" + server.url("/mp3") + "\n"));

  {  // Only an AAC candidate: declined, listed, and the tuner gives up.
    RecordingOwner owner;
    auto player = makePlayer(owner);
    player->playLink(linkTo(server.url("/aac")));
    ASSERT_TRUE(runUntilEnded(owner));
    EXPECT_EQ(owner.states.back().to, BVPlayerStateError);
    ASSERT_EQ(player->fallbackStreams().size(), 1u);
    EXPECT_EQ(player->fallbackStreams()[0].absoluteString(), server.url("/aac"));
  }
  {  // AAC then MP3: the list empties once the MP3 stream has started.
    RecordingOwner owner;
    auto player = makePlayer(owner);
    size_t listedWhilePlaying = 99;
    owner.onState = [&](BVBasePlayer&, BVPlayerState s) {
      if (s == BVPlayerStatePlaying) listedWhilePlaying = player->fallbackStreams().size();
    };
    player->playLink(linkTo(server.url("/both.m3u")));
    ASSERT_TRUE(runUntilEnded(owner));
    EXPECT_EQ(owner.states.back().to, BVPlayerStateStopped);
    EXPECT_EQ(listedWhilePlaying, 0u);
    EXPECT_FALSE(owner.titles.empty());
  }
}

TEST(MP3StreamPlayerStates, CleanEndMovesOnToTheNextCandidate) {
  BELVANE_SKIP_WITHOUT_LAME();
  IcyTestServer server;
  server.serve("/one", {shortStream(20'000, "One")});
  server.serve("/two", {shortStream(20'000, "Two")});
  server.http().route("/list.m3u", Response::ok("audio/x-mpegurl", server.url("/one") + "\n" + server.url("/two") + "\n"));
  RecordingOwner owner;
  auto player = makePlayer(owner);
  player->playLink(linkTo(server.url("/list.m3u")));
  ASSERT_TRUE(runUntilEnded(owner));
  EXPECT_EQ(owner.states.back().to, BVPlayerStateStopped);
  ASSERT_FALSE(owner.titles.empty());
  EXPECT_EQ(owner.titles.front().rfind("One", 0), 0u);
  EXPECT_EQ(owner.titles.back().rfind("Two", 0), 0u);
}

TEST(MP3StreamPlayerErrors, OnlyTheFirstErrorIsKept) {
  RecordingOwner owner;
  auto player = makePlayer(owner);
  player->shoutstreamerChangedState({{"oldState", 3}, {"newState", 4}, {"errorCode", kEaac}});
  player->shoutstreamerChangedState({{"oldState", 3}, {"newState", 4}, {"errorCode", 0x45636e72}});
  BVRunLoop::main().runUntil([&] { return owner.reached(BVPlayerStateError); }, 5.0);
  ASSERT_EQ(owner.states.size(), 1u);
  ASSERT_TRUE(owner.states[0].error);
  EXPECT_EQ(owner.states[0].error->code(), kEaac);
  EXPECT_EQ(player->error()->code(), kEaac);
}

TEST(MP3StreamPlayerStates, OutputThatCannotStartIsAnErrorAtOnce) {
  TempDir dir;
  RecordingOwner owner;
  auto player = makePlayer(owner, "wav:" + dir.path() + "/no/such/dir/out.wav");
  player->playLink(linkTo("http://127.0.0.1:1/x"));
  ASSERT_EQ(owner.sequence(), std::vector<BVPlayerState>{BVPlayerStateError});
  auto error = owner.states[0].error;
  EXPECT_EQ(error->domain(), BVBelvaneErrorDomain);
  EXPECT_EQ(error->code(), BVAudioOutputErrorWavFile);
  EXPECT_EQ(error->localizedDescription(), "The audio output could not start: the WAV file " + dir.path() +
                                               "/no/such/dir/out.wav cannot be written (No such file or directory).");
  EXPECT_EQ(userInfoString(error, BVDoNotReportToRadioTimeErrorKey), "");
}

namespace {
std::string inCharset(const char* utf8, const char* charset) {
  gsize length = 0;
  gchar* bytes = g_convert(utf8, -1, charset, "UTF-8", nullptr, &length, nullptr);
  std::string result(bytes ? bytes : "", length);
  g_free(bytes);
  return result;
}
}  // namespace

TEST(MP3StreamPlayerTitles, OtherCharacterSetsAreReadAndAnEmptyTitleClearsTheLast) {
  BELVANE_SKIP_WITHOUT_LAME();
  IcyTestServer server;
  IcyStreamScript script = shortStream(64'000);
  const std::string cyrillic = inCharset("Кино - Группа крови", "WINDOWS-1251");
  const std::string koi8 = inCharset("Сплин - Выхода нет", "KOI8-R");
  script.titleForBlock = [&](int block) { return block < 2 ? cyrillic : block < 4 ? kEmptyStreamTitle : koi8; };
  server.serve("/live", {script});
  RecordingOwner owner;
  auto player = makePlayer(owner);
  player->playLink(linkTo(server.url("/live")));
  ASSERT_TRUE(runUntilEnded(owner));
  auto titles = owner.titles;
  titles.erase(std::unique(titles.begin(), titles.end()), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Кино - Группа крови", "", "Сплин - Выхода нет"}));
}

namespace {
BVDictionary tagsOf(const std::string& path) {
  RecordingOwner owner;
  auto player = makePlayer(owner);
  player->playLink(BVMediaLink::linkWithURL(BVURL::fileURLWithPath(path)));
  // Known before any audio, and announced whole right after Connecting.
  EXPECT_EQ(owner.sequence(), std::vector<BVPlayerState>{BVPlayerStateConnecting});
  EXPECT_EQ(owner.attributeChanges, std::vector<BVDictionary>{player->attributes()});
  player->setOwner(nullptr);
  return player->attributes();
}
}  // namespace

TEST(MP3StreamPlayerFiles, TagsOfEveryID3VersionAreShown) {
  BELVANE_SKIP_WITHOUT_LAME();
  TempDir dir;
  const std::string& audio = stereoTone44k()->bytes;
  auto v22 = tagsOf(dir.write("v22.mp3", id3v2Tag(2, {{"TT2", "Two"}, {"TP1", "Ann"}, {"TAL", "Old"}, {"TYE", "1998"},
                                                   {"TCO", "Jazz"}}) + audio));
  EXPECT_EQ(v22, (BVDictionary{{BVPlayerAttributeTrackTitleKey, "Two"}, {BVPlayerAttributeArtistKey, "Ann"},
                               {BVPlayerAttributeAlbumKey, "Old"}, {BVPlayerAttributeYearKey, "1998"},
                               {BVPlayerAttributeGenreKey, "Jazz"}, {BVPlayerAttributeDurationKey, v22[BVPlayerAttributeDurationKey]}}));
  EXPECT_NEAR(v22[BVPlayerAttributeDurationKey].doubleValue(), 4.0, 0.1);
  // An ID3v2.3 tag wins over the ID3v1 tag after the audio, field by field.
  auto v23 = tagsOf(dir.write("v23.mp3", id3v2Tag(3, {{"TIT2", "Three"}, {"TPE1", "Bo"}}) + audio +
                                              id3v1Tag("One", "Cy", "Album One", "2001", 17)));
  EXPECT_EQ(v23[BVPlayerAttributeTrackTitleKey].stringOr(), "Three");
  EXPECT_EQ(v23[BVPlayerAttributeArtistKey].stringOr(), "Bo");
  EXPECT_EQ(v23[BVPlayerAttributeAlbumKey].stringOr(), "Album One");
  EXPECT_EQ(v23[BVPlayerAttributeYearKey].stringOr(), "2001");
  EXPECT_EQ(v23[BVPlayerAttributeGenreKey].stringOr(), "Rock");  // ID3v1 genre 17
  // ID3v2.4 in UTF-8.
  auto v24 = tagsOf(dir.write("v24.mp3", id3v2Tag(4, {{"TIT2", "Четыре"}, {"TCON", "Pop"}, {"TDRC", "2024"}}) + audio));
  EXPECT_EQ(v24[BVPlayerAttributeTrackTitleKey].stringOr(), "Четыре");
  EXPECT_EQ(v24[BVPlayerAttributeGenreKey].stringOr(), "Pop");
  EXPECT_EQ(v24[BVPlayerAttributeYearKey].stringOr(), "2024");
  // A stream has none of it.
  RecordingOwner owner;
  IcyTestServer server;
  server.serve("/live", {shortStream()});
  auto player = makePlayer(owner);
  player->playLink(linkTo(server.url("/live")));
  EXPECT_TRUE(player->attributes().empty());
  EXPECT_FALSE(player->hasPosition());
  player->setOwner(nullptr);
}

TEST(MP3StreamPlayerFiles, AFileReportsItsPositionSeeksAndPauses) {
  BELVANE_SKIP_WITHOUT_LAME();
  TempDir dir;
  std::string path = dir.write("tone.mp3", stereoTone44k()->bytes);  // 4 s
  RecordingOwner owner;
  auto player = makePlayer(owner, "null");
  player->playLink(BVMediaLink::linkWithURL(BVURL::fileURLWithPath(path)));
  ASSERT_TRUE(owner.runUntil(BVPlayerStatePlaying));
  EXPECT_TRUE(player->hasPosition());
  BVRunLoop::main().runFor(0.5);
  EXPECT_GT(player->position(), 0.05f);
  EXPECT_LT(player->position(), 0.5f);

  player->setPosition(0.5f);
  EXPECT_NEAR(player->elapsedTime(), 2.0, 0.05);
  ASSERT_FALSE(owner.positions.empty());
  EXPECT_NEAR(owner.positions.back(), 0.5f, 0.01f);
  BVRunLoop::main().runFor(0.4);
  EXPECT_GT(player->elapsedTime(), 2.1f);

  ASSERT_TRUE(player->pause());
  float paused = player->position();
  BVRunLoop::main().runFor(0.4);
  EXPECT_TRUE(player->isPaused());
  EXPECT_EQ(player->state(), BVPlayerStatePlaying);
  EXPECT_FLOAT_EQ(player->position(), paused);
  player->setPosition(0.75f);  // paused: the position moves, nothing plays
  EXPECT_NEAR(player->position(), 0.75f, 1e-4);
  player->resume();
  ASSERT_TRUE(runUntilEnded(owner, 5));
  EXPECT_EQ(owner.sequence(),
            (std::vector<BVPlayerState>{BVPlayerStateConnecting, BVPlayerStatePlaying, BVPlayerStateStopped}));
  EXPECT_GT(player->position(), 0.95f);
}
