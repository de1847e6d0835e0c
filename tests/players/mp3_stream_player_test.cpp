// The MP3 stream player against the loopback ICY server and the real
// streaming engine: its states, errors, fallback streams and titles.
#include <gtest/gtest.h>

#include <belvane/BVConstants.h>
#include <belvane/BVMP3StreamPlayer.h>

#include "support/recording_owner.h"
#include "support/icy_test_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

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
  EXPECT_EQ(error->domain(), BVShoutstreamerErrorDomain);
  EXPECT_EQ(error->localizedDescription(),
            "Audio player failed to start with error code " + std::to_string(error->code()) + ".");
  EXPECT_EQ(userInfoString(error, BVDoNotReportToRadioTimeErrorKey), "");
}
